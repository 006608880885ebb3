#include "ui/shell/Vignette.h"
#include <QPainter>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// A picture with every byte value in every channel, so a rounding slip shows.
QImage noise(QSize size, QImage::Format format)
{
    QImage image(size, format);
    QRandomGenerator rng(36);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const quint32 v = rng.generate();
            if (format == QImage::Format_RGB32) {
                line[x] = 0xff000000u | v;
            } else {
                // Premultiplied: no channel above alpha.
                const quint32 a = v >> 24;
                auto c = [a](quint32 b) { return std::min(b & 0xff, a); };
                line[x] = (a << 24) | (c(v >> 16) << 16) | (c(v >> 8) << 8) | c(v);
            }
        }
    }
    return image;
}

int differing(const QImage &a, const QImage &b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

} // namespace

// The layer blends itself straight into the window's image; what it leaves
// must be what QPainter's own blend of the same shade leaves, pixel for
// pixel, in the repainted parts only, wherever the layer sits in the window.
TEST(VignetteTest, DirectBlendEqualsQPaintersBlendOnlyWhereRepainted)
{
    struct Case
    {
        const char *name;
        QImage::Format format;
        QSize layer;
        QPoint at;
        QRegion repaint;
    };
    const QRegion tiles = QRegion(0, 0, 700, 400) + QRegion(701, 0, 599, 400) + QRegion(13, 410, 333, 177);
    const QList<Case> cases{
        {"the whole layer", QImage::Format_RGB32, QSize(1300, 800), QPoint(0, 0), QRegion(0, 0, 1300, 800)},
        {"a few tiles", QImage::Format_RGB32, QSize(1300, 800), QPoint(0, 0), tiles},
        {"offset in its window", QImage::Format_RGB32, QSize(1300, 800), QPoint(37, 21), tiles},
        {"premultiplied window", QImage::Format_ARGB32_Premultiplied, QSize(1300, 800), QPoint(5, 3), tiles},
        {"a window it cannot blend into itself", QImage::Format_RGB888, QSize(1300, 800), QPoint(5, 3), tiles},
        {"odd widths, the clear centre", QImage::Format_RGB32, QSize(1441, 901), QPoint(0, 0),
         QRegion(400, 200, 641, 501) + QRegion(1, 1, 3, 899)},
    };
    for (const bool wide : {true, false}) {
        const bool was = Vignette::useWideBlend(wide);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(wide ? "eight pixels a step" : "four pixels a step");
            QWidget window;
            window.resize(c.layer + QSize(c.at.x() * 2, c.at.y() * 2));
            Vignette vignette(&window);
            vignette.setGeometry(QRect(c.at, c.layer));
            const QImage under = c.format == QImage::Format_RGB888
                                     ? noise(window.size(), QImage::Format_RGB32).convertToFormat(c.format)
                                     : noise(window.size(), c.format);
            QImage expected = under;
            {
                QPainter p(&expected);
                p.setClipRegion(c.repaint.translated(c.at));
                p.drawPixmap(c.at, vignette.shade());
            }
            QImage painted = under;
            // render() places the region's top-left corner at the offset given.
            vignette.render(&painted, c.at + c.repaint.boundingRect().topLeft(), c.repaint, {});
            EXPECT_EQ(differing(painted, expected), 0);
            // The shade did reach the repainted parts, and nothing else moved.
            EXPECT_GT(differing(painted, under), 0);
        }
        Vignette::useWideBlend(was);
    }
}
