#pragma once
#include <QColor>
#include <QVector>
#include <QWidget>

// A tiny area chart of a 0...1 series, filling whatever it is given.
class Sparkline final : public QWidget
{
    Q_OBJECT
public:
    Sparkline(const QVector<double> &values, const QColor &color, QWidget *parent = nullptr);
    void setValues(const QVector<double> &values);
    static void paint(QPainter &p, const QRectF &r, const QVector<double> &values, const QColor &color);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QVector<double> values;
    QColor colour;
};
