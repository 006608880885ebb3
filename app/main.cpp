#include "ui/shell/KestrelApp.h"
#include "ui/shell/SingleInstance.h"
#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kestrel"));
    QApplication::setDesktopFileName(QStringLiteral("kestrel"));

    // A second launch only brings the running console forward.
    SingleInstance instance;
    if (!instance.claim())
        return 0;

    KestrelApp::applyLook();
    // The controller's calls are wired here once it exists.
    KestrelApp kestrel(ShellCommands{});
    QObject::connect(&instance, &SingleInstance::activated, &kestrel.delegate(), &AppDelegate::openMain);
    kestrel.launch();
    return app.exec();
}
