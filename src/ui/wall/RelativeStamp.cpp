#include "ui/wall/RelativeStamp.h"
#include "platform/Clock.h"
#include "ui/kit/Theme.h"
#include "ui/kit/RelativeTime.h"
#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <QTimer>

namespace {
QTimer *beat()
{
    static QPointer<QTimer> timer;
    if (!timer) {
        timer = new QTimer(qApp);
        timer->setInterval(RelativeTime::refreshMs);
        timer->start();
    }
    return timer;
}
QColor defaultColour()
{
    QColor c = Theme::dim;
    c.setAlphaF(0.8f);
    return c;
}
} // namespace

RelativeStamp::RelativeStamp(const QDateTime &date, const Clock *clock, QWidget *parent)
    : RelativeStamp(date, clock, Theme::mono(9), defaultColour(), parent)
{
}

RelativeStamp::RelativeStamp(const QDateTime &date, const Clock *clock, const QFont &font, const QColor &color,
                             QWidget *parent)
    : QWidget(parent), date(date), clock(clock), font(font), colour(color)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(beat(), &QTimer::timeout, this, [this] {
        updateGeometry();
        update();
    });
}

void RelativeStamp::onBeat(QObject *receiver, std::function<void()> refresh)
{
    QObject::connect(beat(), &QTimer::timeout, receiver, std::move(refresh));
}

void RelativeStamp::tickAll()
{
    for (QWidget *w : QApplication::allWidgets())
        if (auto *stamp = qobject_cast<RelativeStamp *>(w)) {
            stamp->updateGeometry();
            stamp->update();
        }
}

QString RelativeStamp::text() const
{
    return RelativeTime::text(date, clock ? clock->now() : QDateTime::currentDateTime());
}

QSize RelativeStamp::sizeHint() const
{
    const QFontMetricsF fm(font);
    return QSize(int(std::ceil(fm.horizontalAdvance(text()))) + 1, int(std::ceil(fm.height())));
}

void RelativeStamp::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
}
