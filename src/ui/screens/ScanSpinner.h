#pragma once
#include <QWidget>

class Ticker;

// The small turning arc beside SCANNING… while a host search runs; it moves
// on the shared animation clock only while it is on screen.
class ScanSpinner final : public QWidget
{
    Q_OBJECT
public:
    explicit ScanSpinner(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {12, 12}; }
    // Degrees the arc has turned at a moment of the shared clock.
    static qreal angle(double now);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    Ticker *m_ticker;
};
