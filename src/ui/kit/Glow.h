#pragma once
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>

class QPainter;

// Soft halos drawn under shapes and text (what a shadow of radius r with no
// offset looks like). Blurs are costly, so each halo is made once per shape,
// size and colour and kept in a small cache.
namespace Glow {

// The alpha of `image` blurred by about `radius` pixels (three box passes,
// close to a Gaussian); colour channels are kept premultiplied.
QImage blurred(const QImage &image, int radius);

// A halo of `colour` around a path, drawn with its origin at `at`.
void paintPath(QPainter &painter, const QPainterPath &path, const QPointF &at, const QColor &colour, qreal radius);
// A halo around a rectangle with rounded corners.
void paintRect(QPainter &painter, const QRectF &rect, qreal cornerRadius, const QColor &colour, qreal radius);
// A halo behind one line of text drawn with its baseline origin at `at`.
void paintText(QPainter &painter, const QPointF &at, const QString &text, const QFont &font, const QColor &colour,
               qreal radius);

} // namespace Glow
