/*
 * Draws the age of a date as text, worked out anew for each paint and size query instead of being
 * stored. The stamps and the callbacks given to onBeat all hang on one timer object, created on
 * first use and owned by the application object, which must therefore exist by then. Each beat
 * makes a stamp ask for both a new layout and a repaint.
 */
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
// One timer for every age on screen.
class Beat final : public QObject
{
    Q_OBJECT
public:
    explicit Beat(QObject *parent) : QObject(parent)
    {
        connect(&timer, &QTimer::timeout, this, &Beat::ticked);
        timer.start(RelativeTime::refreshMs);
    }

signals:
    void ticked();

private:
    QTimer timer;
};

Beat *beat()
{
    // The QPointer turns null when the application deletes the beat, so a later call creates a new
    // one instead of using a dangling pointer.
    static QPointer<Beat> shared;
    if (!shared)
        shared = new Beat(qApp);
    return shared;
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

// The clock is kept as a bare pointer and is not owned, so it must outlive the stamp.
RelativeStamp::RelativeStamp(const QDateTime &date, const Clock *clock, const QFont &font, const QColor &color,
                             QWidget *parent)
    : QWidget(parent), date(date), clock(clock), font(font), colour(color)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(beat(), &Beat::ticked, this, [this] {
        // The text's width changes with the age, so a repaint alone could leave it cut off.
        updateGeometry();
        update();
    });
}

void RelativeStamp::onBeat(QObject *receiver, std::function<void()> refresh)
{
    // With `receiver` as context, the connection ends when that object is destroyed.
    QObject::connect(beat(), &Beat::ticked, receiver, std::move(refresh));
}

void RelativeStamp::tickAll()
{
    emit beat()->ticked();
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

#include "RelativeStamp.moc"
