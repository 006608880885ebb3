#pragma once
#include <QColor>
#include <QWidget>

// A drawn robot-head badge: half-disc head, two antennae, black eyes.
class AndroidGlyph final : public QWidget
{
    Q_OBJECT
public:
    explicit AndroidGlyph(double size = 10, QColor color = Qt::white, QWidget *parent = nullptr);
    static void paint(QPainter &p, const QRectF &box, const QColor &color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    double side;
    QColor colour;
};
