#pragma once
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

// Screenshots for people to look at: build/screens/<name>.png.
inline QString saveScreen(const QImage &image, const QString &name)
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../screens");
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    image.save(path);
    return path;
}

inline QString saveScreen(QWidget &w, const QString &name)
{
    return saveScreen(w.grab().toImage(), name);
}
