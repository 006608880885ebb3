#include "ui/panels/EventLogView.h"
#include "core/DeviceManager.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "ui/kit/RecordColors.h"
#include "ui/kit/RelativeTime.h"
#include "ui/kit/Theme.h"
#include "ui/panels/ActivityDeckModel.h"
#include "ui/wall/RelativeStamp.h"
#include <QPaintEvent>
#include <QPainter>

namespace {
QFont logFont() { return Theme::mono(9); }

double lineHeight(const QString &text, double width)
{
    return ActivityDeckModel::lineCount(text, logFont(), width) * QFontMetricsF(logFont()).lineSpacing();
}
} // namespace

EventLogView::EventLogView(DeviceManager *manager, QWidget *parent) : QWidget(parent), m_manager(manager)
{
    setAutoFillBackground(false);
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    if (manager)
        connect(manager, &DeviceManager::logChanged, this, [this] {
            updateGeometry();
            update();
        });
    RelativeStamp::onBeat(this, [this] { update(); });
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
    for (const LogEntry &entry : m_manager->log()) {
        const double h = lineHeight(entry.text, tw);
        if (y > e->rect().bottom())
            break;
        if (y + h >= e->rect().top()) {
            p.setFont(logFont());
            p.setPen(stampColour);
            p.drawText(QRectF(pad, y, stampW, QFontMetricsF(logFont()).lineSpacing()), Qt::AlignLeft | Qt::AlignTop,
                       QFontMetricsF(logFont()).elidedText(RelativeTime::text(entry.date, now), Qt::ElideRight, stampW));
            p.setPen(RecordColors::color(entry));
            ActivityDeckModel::paintWrapped(p, QPointF(pad + stampW + gap, y), entry.text, logFont(), tw, 0);
        }
        y += h + spacing;
    }
}
