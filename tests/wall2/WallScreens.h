#pragma once
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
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

// A full-window layer as it looks over the console: the console's backdrop,
// then the layer's own painting (a layer paints no window background).
inline QImage overConsole(QWidget &w, const QColor &dim = Qt::transparent)
{
    QImage img(w.size(), QImage::Format_ARGB32);
    img.fill(QColor(4, 7, 6));
    QPainter p(&img);
    p.fillRect(img.rect(), dim);
    w.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

inline QString saveScreen(QWidget &w, const QString &name)
{
    return saveScreen(overConsole(w), name);
}
