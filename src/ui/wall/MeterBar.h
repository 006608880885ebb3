#pragma once
#include "ui/kit/Tween.h"
#include <QColor>
#include <QWidget>

class QPainter;
class Ticker;

// A thin level bar, 4 px high: a faint track and a pill that grows with the
// value (never shorter than 3 px); changes glide over 0.35 s.
class MeterBar final : public QWidget
{
    Q_OBJECT
public:
    MeterBar(double value, const QColor &color, QWidget *parent = nullptr);
    void setValue(double value);
    double value() const { return target; }
    // The fill's width as painted now.
    double fillWidth() const;
    QSize sizeHint() const override { return QSize(60, 4); }
    // The bar at a settled value, for views that paint their rows whole.
    static void paint(QPainter &p, const QRectF &r, double value, const QColor &color);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    double target;
    Tween shown;
    QColor colour;
    Ticker *ticker;
};
