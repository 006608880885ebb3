#include "ui/panels/EventLogView.h"
#include "core/DeviceManager.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "ui/kit/AnimationClock.h"
#include "ui/kit/RecordColors.h"
#include "ui/kit/RelativeTime.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Ticker.h"
#include "ui/panels/ActivityDeckModel.h"
#include "ui/wall/RelativeStamp.h"
#include <QPaintEvent>
#include <QPainter>

namespace {
// The controller's own motion for a new log line.
const Animation arriving = Animation::spring(0.4, 0.9);

QFont logFont() { return Theme::mono(9); }

double lineHeight(const QString &text, double width)
{
    return ActivityDeckModel::lineCount(text, logFont(), width) * QFontMetricsF(logFont()).lineSpacing();
}
} // namespace

EventLogView::EventLogView(DeviceManager *manager, QWidget *parent)
    : QWidget(parent), m_manager(manager), m_ticker(new Ticker(this, [this](double now) {
          for (auto it = m_entering.begin(); it != m_entering.end();)
              it = it->settled(now) ? m_entering.erase(it) : std::next(it);
          return !m_entering.isEmpty();
      }))
{
    setAutoFillBackground(false);
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    if (manager) {
        for (const LogEntry &e : manager->log())
            m_known.insert(e.id);
        connect(manager, &DeviceManager::logChanged, this, &EventLogView::logChanged);
    }
    RelativeStamp::onBeat(this, [this] { update(); });
}

void EventLogView::logChanged()
{
    // Lines new to the controller come in; what was there when the log
    // opened is simply there.
    const double now = AnimationClock::shared().now();
    QSet<QUuid> known;
    for (const LogEntry &e : m_manager->log()) {
        known.insert(e.id);
        if (!m_known.contains(e.id) && isVisible()) {
            Tween t(0);
            t.animate(1, arriving, now);
            m_entering.insert(e.id, t);
        }
    }
    m_known = std::move(known);
    if (!m_entering.isEmpty())
        m_ticker->start();
    updateGeometry();
    update();
}

double EventLogView::entrance(int index) const
{
    if (!m_manager || index < 0 || index >= m_manager->log().size())
        return 1;
    const auto it = m_entering.constFind(m_manager->log()[index].id);
    return it == m_entering.constEnd() ? 1.0 : std::clamp(it->value(AnimationClock::shared().now()), 0.0, 1.0);
}

int EventLogView::heightForWidth(int width) const
{
    double h = 2 * pad;
    if (!m_manager)
        return int(h);
    const double tw = width - 2 * pad - stampW - gap;
    const QList<LogEntry> &log = m_manager->log();
    for (qsizetype i = 0; i < log.size(); ++i)
        h += lineHeight(log[i].text, tw) + (i ? spacing : 0);
    return int(std::ceil(h));
}

QSize EventLogView::sizeHint() const
{
    return QSize(300, heightForWidth(width() > 0 ? width() : 420));
}

void EventLogView::paintEvent(QPaintEvent *e)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::panel);
    if (!m_manager)
        return;
    const QDateTime now = m_manager->services().clock ? m_manager->services().clock->now() : QDateTime::currentDateTime();
    const double tw = width() - 2 * pad - stampW - gap;
    QColor stampColour = Theme::dim;
    stampColour.setAlphaF(0.7f);
    double y = pad;
    const QList<LogEntry> &log = m_manager->log();
    for (qsizetype i = 0; i < log.size(); ++i) {
        const LogEntry &entry = log[i];
        const double h = lineHeight(entry.text, tw);
        if (y > e->rect().bottom())
            break;
        if (y + h >= e->rect().top()) {
            // A new line comes down from above the top edge while fading in.
            const double in = entrance(int(i));
            p.save();
            if (in < 1) {
                p.setOpacity(in);
                p.translate(0, -(1 - in) * (y + h));
            }
            p.setFont(logFont());
            p.setPen(stampColour);
            p.drawText(QRectF(pad, y, stampW, QFontMetricsF(logFont()).lineSpacing()), Qt::AlignLeft | Qt::AlignTop,
                       QFontMetricsF(logFont()).elidedText(RelativeTime::text(entry.date, now), Qt::ElideRight, stampW));
            p.setPen(RecordColors::color(entry));
            ActivityDeckModel::paintWrapped(p, QPointF(pad + stampW + gap, y), entry.text, logFont(), tw, 0);
            p.restore();
        }
        y += h + spacing;
    }
}
