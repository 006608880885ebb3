/*
 * Paints a quarter arc circling on a faint ring; the angle comes from the shared clock at each
 * paint, so no rotation is stored and all spinners turn in step.
 */
#include "ui/screens/ScanSpinner.h"
#include "ui/kit/AnimationClock.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Ticker.h"
#include <QPainter>
#include <cmath>

namespace {
constexpr double turnSeconds = 0.9;
} // namespace

ScanSpinner::ScanSpinner(QWidget *parent) : QWidget(parent)
{
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The callback reports whether ticks are still wanted; showEvent starts the ticker anew after
    // a hide.
    m_ticker = new Ticker(this, [this](double) { return isVisible(); });
}

qreal ScanSpinner::angle(double now)
{
    // At 1.35 seconds, 1.35 / 0.9 = 1.5 turns, whose fraction 0.5 gives 180 degrees.
    return std::fmod(now / turnSeconds, 1.0) * 360.0;
}

void ScanSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_ticker->start();
}

void ScanSpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    QColor track = Theme::accent;
    track.setAlphaF(0.2f);
    p.setPen(QPen(track, 2));
    p.drawEllipse(box);
    p.setPen(QPen(Theme::accent, 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts sixteenths of a degree, anticlockwise: a quarter arc turning clockwise.
    p.drawArc(box, int(-angle(AnimationClock::shared().now()) * 16), 90 * 16);
}
