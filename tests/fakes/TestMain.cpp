#include <QApplication>
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// One QApplication for the whole test program; views need the GUI flavour.
int main(int argc, char **argv)
{
    // Tesseract's OpenMP helpers spin for minutes on a busy machine; the
    // runtime reads its thread limit only when it loads, so start again with it.
    const char *limit = std::getenv("OMP_THREAD_LIMIT");
    if (!limit || std::strcmp(limit, "1") != 0) {
        setenv("OMP_THREAD_LIMIT", "1", 1);
        execv("/proc/self/exe", argv);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
