#include "ui/shell/MainWindow.h"
#include "ui/shell/RootView.h"

MainWindow::MainWindow(DeviceManager *manager, QWidget *parent)
    : QMainWindow(parent), m_root(new RootView(manager, this))
{
    setObjectName(mainWindowID);
    setWindowTitle(QStringLiteral("Kestrel"));
    setCentralWidget(m_root);
    setMinimumSize(minimumContentSize);
    resize(defaultSize);
}
