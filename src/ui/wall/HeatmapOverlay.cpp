/*
 * Turns a grid of motion values into a blurred overlay image and draws it over a picture. Blobs
 * from OverlayGeometry are painted into a quarter-size image, softened by boxBlur and enlarged to
 * the layer's size, which keeps the blur cheap. paint goes through render, which reuses the last
 * image while grid, layer and content are unchanged.
 */
#include "ui/wall/HeatmapOverlay.h"
#include "ui/wall/OverlayGeometry.h"
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// One horizontal then one vertical running-sum box blur over premultiplied
// ARGB; three passes approximate a gaussian.
void boxBlur(QImage &img, int r)
{
    // A radius of 0 would average each pixel with itself alone, and a null image has no pixels to
    // read.
    if (r < 1 || img.isNull())
        return;
    const int w = img.width(), h = img.height();
    std::vector<int> acc(4);
    std::vector<quint32> line(std::max(w, h));
    const auto pass = [&](int count, int length, auto at) {
        for (int i = 0; i < count; ++i) {
            for (int k = 0; k < length; ++k)
                line[k] = *at(i, k);
            int sum[4] = {0, 0, 0, 0};
            // Positions past either end repeat the edge pixel, so the window always holds 2r + 1
            // samples.
            const auto px = [&](int k) { return line[std::clamp(k, 0, length - 1)]; };
            for (int k = -r; k <= r; ++k)
                for (int c = 0; c < 4; ++c)
                    sum[c] += (px(k) >> (8 * c)) & 0xff;
            const int n = 2 * r + 1;
            for (int k = 0; k < length; ++k) {
                quint32 out = 0;
                for (int c = 0; c < 4; ++c)
                    out |= quint32(sum[c] / n) << (8 * c);
                *at(i, k) = out;
                // Slides the window one step instead of summing it again, so the cost per pixel
                // does not grow with r. With r = 2 and k = 10 it covers 8 to 12; adding 13 and
                // dropping 8 readies it for 11.
                const quint32 add = px(k + r + 1), sub = px(k - r);
                for (int c = 0; c < 4; ++c)
                    sum[c] += int((add >> (8 * c)) & 0xff) - int((sub >> (8 * c)) & 0xff);
            }
        }
    };
    auto *bits = reinterpret_cast<quint32 *>(img.bits());
    const qsizetype stride = img.bytesPerLine() / 4;
    for (int round = 0; round < 3; ++round) {
        pass(h, w, [&](int y, int x) { return bits + y * stride + x; });
        pass(w, h, [&](int x, int y) { return bits + y * stride + x; });
    }
}

} // namespace

const QImage &HeatmapOverlay::render(const QRectF &layer, const QRectF &content, const QVector<float> &grid)
{
    // An empty result is remembered as well. The returned reference is to the member, so a later
    // call with other inputs changes what it shows.
    if (valid && grid == cachedGrid && layer == cachedLayer && content == cachedContent)
        return cached;
    valid = true;
    cachedGrid = grid;
    cachedLayer = layer;
    cachedContent = content;
    const QList<OverlayGeometry::HeatBlob> blobs = OverlayGeometry::heatBlobs(grid, content);
    if (blobs.isEmpty() || layer.isEmpty()) {
        cached = QImage();
        return cached;
    }
    const QSize small(std::max(1, int(std::ceil(layer.width() / shrink))),
                      std::max(1, int(std::ceil(layer.height() / shrink))));
    QImage img(small, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Points are shifted first, then scaled: with the layer at (100, 50), a blob at (140, 70)
        // lands at (40, 20) and then (10, 5).
        p.scale(1.0 / shrink, 1.0 / shrink);
        p.translate(-layer.topLeft());
        for (const auto &b : blobs) {
            p.setBrush(b.color);
            p.drawEllipse(b.ellipse);
        }
    }
    // Three box passes of radius r spread like a gaussian of sigma ~ r; a
    // blur radius of 14 px is roughly sigma 7 at full size.
    boxBlur(img, std::max(1, int(std::lround(blurRadius / 2 / shrink))));
    // Scaled up once per grid, so a repaint for a new video frame is a plain copy.
    QImage full(QSize(int(std::ceil(layer.width())), int(std::ceil(layer.height()))),
                QImage::Format_ARGB32_Premultiplied);
    full.fill(Qt::transparent);
    {
        QPainter p(&full);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Enlarges by exactly 4 rather than fitting to the layer: a width of 1001 gives 251 small
        // pixels, drawn 1004 wide, and the last 3 are clipped.
        p.drawImage(QRectF(0, 0, small.width() * shrink, small.height() * shrink), img);
    }
    cached = full;
    return cached;
}

void HeatmapOverlay::paint(QPainter &p, const QRectF &layer, const QRectF &content, const QVector<float> &grid)
{
    const QImage &img = render(layer, content, grid);
    if (img.isNull())
        return;
    p.drawImage(layer.topLeft(), img);
}
