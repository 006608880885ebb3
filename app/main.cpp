#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("kestrel");
    QMainWindow window;
    window.setObjectName("main");
    window.resize(1440, 900);
    window.show();
    return app.exec();
}
