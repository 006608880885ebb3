#include "ui/shell/KestrelApp.h"
#include <QApplication>
#include <gtest/gtest.h>

// One QApplication for the whole test program; views need the GUI flavour,
// and they are tested (and their screens saved) in the console's own look.
int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    KestrelApp::applyLook();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
