#pragma once
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <vector>

// Darkens the edges of the console, over everything beneath it; clicks go
// through. Every new camera picture repaints its tile and so this layer over
// it, 30 times a second: the blend is the costliest step of that repaint.
class Vignette final : public QWidget
{
public:
    explicit Vignette(QWidget *parent = nullptr);

    // The gradient as QPainter draws it for this size: premultiplied black.
    QPixmap shade() const;
    // Eight pixels a step where the processor can (the default); off, four.
    // Returns what it was.
    static bool useWideBlend(bool on);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    // Blends straight into the painter's image when it is one we can read
    // (the window's backing store); false leaves the painting to QPainter.
    bool blendInto(QPainter &p, const QRegion &region);

    // The shade's alpha, one byte a pixel, and per row where it is not zero
    // (the centre of the window is untouched): a quarter of the memory to
    // stream, and the untouched middle skipped.
    QImage m_alpha;
    struct Span
    {
        int clearFrom = 0, clearTo = 0;
    };
    std::vector<Span> m_rows;
};
