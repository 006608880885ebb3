// Writes the application icon into an icon-theme tree, drawn by the same code
// as the window icon: <out>/<n>x<n>/apps/<name>.png for every size given.
#include "ui/shell/AppIcon.h"
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <cstdio>

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: %s <out-dir> <icon-name> <size>...\n", argv[0]);
        return 2;
    }
    for (qsizetype i = 3; i < args.size(); ++i) {
        bool ok = false;
        const int px = args[i].toInt(&ok);
        if (!ok || px <= 0) {
            std::fprintf(stderr, "not a size: %s\n", qPrintable(args[i]));
            return 2;
        }
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(args[1]).arg(px);
        const QString file = dir + u'/' + args[2] + QStringLiteral(".png");
        if (!QDir().mkpath(dir) || !AppIcon::pixmap(px).save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
