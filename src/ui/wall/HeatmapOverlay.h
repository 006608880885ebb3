#pragma once
#include <QImage>
#include <QRectF>
#include <QVector>

class QPainter;

// The motion heat as soft blobs: drawn small, blurred, scaled up once over
// the picture. The result is kept until the grid or the size changes.
class HeatmapOverlay final
{
public:
    // `layer` is the picture's panel; `content` its videoContentRect.
    void paint(QPainter &p, const QRectF &layer, const QRectF &content, const QVector<float> &grid);
    // The blurred image for these inputs (rebuilt only when they change).
    const QImage &render(const QRectF &layer, const QRectF &content, const QVector<float> &grid);

    // Downscale of the working image: blobs and blur run at 1/4 size.
    static constexpr int shrink = 4;
    static constexpr double blurRadius = 14;

private:
    QImage cached;
    QVector<float> cachedGrid;
    QRectF cachedLayer, cachedContent;
    bool valid = false;
};
