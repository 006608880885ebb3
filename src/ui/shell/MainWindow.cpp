#include "ui/shell/MainWindow.h"
#include "ui/shell/RootView.h"

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), m_root(new RootView(this))
{
    setObjectName(mainWindowID);
    setWindowTitle(QStringLiteral("Kestrel"));
    setCentralWidget(m_root);
    setMinimumSize(minimumContentSize);
    resize(defaultSize);
}
