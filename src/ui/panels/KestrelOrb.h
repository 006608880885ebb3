#pragma once
#include "ui/kit/Tween.h"
#include <QImage>
#include <QWidget>

class Ticker;

// The animated emblem: a glowing sphere with an eye that breathes and whose
// highlight drifts. Pure decoration; the still layers are painted once per
// size and only the breathing is drawn per frame, and only while shown.
class KestrelOrb final : public QWidget
{
    Q_OBJECT
public:
    // Lengths of the drawing for a size, in pixels.
    struct Geometry
    {
        double size;
        double haloDiameter;
        double haloBlur;
        double glyphSize;
        double rimWidth;
        double rimBlur;
        QSizeF highlight;
        // Highlight offset at rest and at the far end of its drift.
        QPointF highlightRest;
        QPointF highlightDrift;
        QPointF glint;
        double glintDiameter;
        double scaleBreathing = 1.018;
    };
    static Geometry geometry(double size);

    explicit KestrelOrb(double size = 76, QWidget *parent = nullptr);
    ~KestrelOrb() override;

    double orbSize() const { return m_size; }
    // 0 at rest, 1 fully swollen / drifted.
    double breathe(double now) const { return m_breathe.value(now); }
    double drift(double now) const { return m_drift.value(now); }
    bool animating() const;
    // Layers painted so far (a new size paints them again).
    int layerPaints() const { return m_paints; }

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;
    void paintEvent(QPaintEvent *) override;

private:
    void cache(qreal dpr);

    double m_size;
    Tween m_breathe{0};
    Tween m_drift{0};
    bool m_started = false;
    Ticker *m_ticker;
    QImage m_halo;
    QImage m_body;
    QImage m_highlight;
    qreal m_cachedDpr = 0;
    int m_paints = 0;
};
