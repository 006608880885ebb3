/*
 * Paints the camera list by hand and answers clicks, hover, tooltips and the context menu from the
 * same rectangle functions, so a control is hit where it is drawn. The spend readout is a real
 * child widget, and place() positions it because no layout does. rewire() follows the manager's
 * feeds and sets the height at once, while toggle() flips m_expanded and lets the ticker walk the
 * height to its new target. Height, dots and rectangles are worked out afresh from the feeds and
 * m_expanded, so those must change before the geometry is asked for.
 */
#include "ui/panels/MiniTelemetryFooter.h"
#include "core/DeviceManager.h"
#include "feeds/CameraFeed.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "ui/kit/AnimationClock.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Ticker.h"
#include "ui/panels/PanelText.h"
#include "ui/panels/SpendReadout.h"
#include "ui/wall/DeviceName.h"
#include "ui/wall/TileDecorations.h"
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QPainter>
#include <QToolTip>
#include <cmath>

namespace {
constexpr double pad = 10, gap = 6, headerH = 14, lineH = 16;
const Animation flip = Animation::easeInOut(0.2);

// Scales the colour's own alpha instead of replacing it, so a translucent colour grows fainter
// still: alpha 0.5 with a = 0.5 gives 0.25.
QColor at(QColor c, double a)
{
    c.setAlphaF(float(c.alphaF() * a));
    return c;
}
} // namespace

MiniTelemetryFooter::MiniTelemetryFooter(DeviceManager *manager, QWidget *parent)
    : QWidget(parent), m_manager(manager),
      m_ticker(new Ticker(this, [this](double now) {
          // Each tick turns the tween's value into a fixed height, so a surrounding layout follows
          // the flip. The result is true while the height is still moving.
          setFixedHeight(int(std::lround(m_height.value(now))));
          return !m_height.settled(now);
      }))
{
    // Qt does not clear the background of an opaque widget, so paintEvent has to cover the full
    // rectangle itself, even without a manager.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt sends moves only while a button is held, and the remove mark would not
    // light up on hover.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Read before the first targetHeight() call, which depends on it. With no defaults service the
    // list starts open.
    if (manager && manager->services().defaults)
        m_expanded = manager->services().defaults->boolOr(expandedKey, true);
    // Without a mission store m_spend stays null, which place() and paintEvent test for.
    if (manager && manager->mission())
        m_spend = new SpendReadout(manager->mission(), this);
    if (manager) {
        connect(manager, &DeviceManager::feedsChanged, this, &MiniTelemetryFooter::rewire);
        connect(manager, &DeviceManager::primaryIDChanged, this, qOverload<>(&QWidget::update));
        connect(manager, &DeviceManager::aiModeChanged, this, &MiniTelemetryFooter::place);
    }
    m_height.set(targetHeight());
    setFixedHeight(targetHeight());
    rewire();
}

MiniTelemetryFooter::~MiniTelemetryFooter() = default;

void MiniTelemetryFooter::rewire()
{
    // The old links go first; a camera that stays in the list would otherwise gain a second set of
    // connections with each change of the list.
    for (const auto &c : m_feedLinks)
        disconnect(c);
    m_feedLinks.clear();
    if (m_manager)
        for (CameraFeed *f : m_manager->feeds())
            for (auto sig : {&CameraFeed::nameChanged, &CameraFeed::statusChanged, &CameraFeed::motionChanged,
                             &CameraFeed::windowChanged, &CameraFeed::audioChanged, &CameraFeed::hiddenFromGridChanged,
                             &CameraFeed::hasAudioChanged})
                m_feedLinks << connect(f, sig, this, qOverload<>(&QWidget::update));
    // A changed list takes its new height at once; the animation is kept for toggle().
    m_height.set(targetHeight());
    setFixedHeight(targetHeight());
    place();
    update();
}

int MiniTelemetryFooter::targetHeight() const
{
    // Three cameras open give 20 + 14 + 3 * 22 = 100 pixels. Closed, or without a manager, 34
    // remain for the header and its padding.
    const int n = m_manager && m_expanded ? int(m_manager->feeds().size()) : 0;
    return int(std::ceil(2 * pad + headerH + n * (gap + lineH)));
}

QSize MiniTelemetryFooter::sizeHint() const
{
    return QSize(300, targetHeight());
}

void MiniTelemetryFooter::toggle()
{
    m_expanded = !m_expanded;
    if (m_manager && m_manager->services().defaults)
        m_manager->services().defaults->set(expandedKey, m_expanded);
    // The target is that of the flipped state, so m_expanded has to change before this. A hidden
    // footer skips the animation and takes the end height directly.
    m_height.animate(targetHeight(), flip, AnimationClock::shared().now());
    if (isVisible())
        m_ticker->start();
    else
        setFixedHeight(targetHeight());
    m_hoverRemove.reset();
    place();
    update();
}

double MiniTelemetryFooter::dotsWidth() const
{
    const int n = m_manager && !m_expanded ? int(m_manager->feeds().size()) : 0;
    // Each dot is 6 wide with 6 between neighbours, plus 6 of clearance on the left: three dots
    // take 18 + 12 + 6 = 36. No dots take no room at all.
    return n > 0 ? n * 6 + (n - 1) * 6 + 6 : 0;
}

void MiniTelemetryFooter::place()
{
    if (!m_spend)
        return;
    const bool cloud = m_manager && m_manager->aiMode() == DeviceManager::AIMode::cloud;
    m_spend->setVisible(cloud);
    if (!cloud)
        return;
    const QSize s = m_spend->sizeHint();
    const QRectF h = headerRect();
    // The readout ends 2 pixels before the dots' room. Rounding its left edge down moves it away
    // from the dots, not into them.
    m_spend->setGeometry(int(std::floor(h.right() - dotsWidth() - 2 - s.width())),
                         int(std::lround(h.center().y() - s.height() / 2.0)), s.width(), s.height());
    // The heading is cut off at the readout's left edge, so the header is repainted after a move.
    update(headerRect().toAlignedRect());
}

void MiniTelemetryFooter::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    place();
}

QRectF MiniTelemetryFooter::headerRect() const
{
    return QRectF(pad, pad, width() - 2 * pad, headerH);
}

QRectF MiniTelemetryFooter::lineRect(int index) const
{
    return QRectF(pad, pad + headerH + gap + index * (lineH + gap), width() - 2 * pad, lineH);
}

QRectF MiniTelemetryFooter::removeRect(int index) const
{
    const QRectF r = lineRect(index);
    return QRectF(r.right() - 16, r.center().y() - 8, 16, 16);
}

QRectF MiniTelemetryFooter::hideRect(int index) const
{
    // Leaves 8 pixels between the two controls. In a footer 300 wide, remove spans x 274 to 290
    // and hide 250 to 266.
    return removeRect(index).translated(-16 - 8, 0);
}

std::optional<int> MiniTelemetryFooter::lineAt(QPointF pos) const
{
    if (!m_manager || !m_expanded)
        return std::nullopt;
    for (int i = 0; i < m_manager->feeds().size(); ++i)
        if (lineRect(i).adjusted(0, -gap / 2, 0, gap / 2).contains(pos))
            return i;
    return std::nullopt;
}

void MiniTelemetryFooter::tapLine(CameraFeed *feed)
{
    if (!m_manager || !feed)
        return;
    // A hidden camera is brought back to the grid before it becomes the primary one.
    if (feed->hiddenFromGrid())
        m_manager->toggleHidden(feed);
    m_manager->setPrimaryID(feed->id());
}

void MiniTelemetryFooter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::inset);
    if (!m_manager)
        return;
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRect(rect());
    const QList<CameraFeed *> &feeds = m_manager->feeds();

    const QRectF h = headerRect();
    Symbols::paint(p, QRectF(h.left(), h.top(), 8, h.height()),
                   m_expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), 8, Theme::dim);
    p.setFont(Theme::mono(9, QFont::Bold));
    p.setPen(Theme::dim);
    // The heading gives way to what sits at the header's trailing side.
    double headingRight = h.right() - dotsWidth();
    // isVisibleTo asks whether the readout itself is switched on, whatever the state of the
    // footer's ancestors.
    if (m_spend && m_spend->isVisibleTo(this))
        headingRight = m_spend->geometry().left() - 6;
    const QRectF heading(h.left() + 14, h.top(), std::max(0.0, headingRight - h.left() - 14), h.height());
    p.drawText(heading, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(PanelText::camerasHeader(int(feeds.size())), Qt::ElideRight,
                                          int(heading.width())));
    if (!m_expanded) {
        double x = h.right() - 3;
        // Runs from the last camera leftwards, so the dots read in list order from left to right.
        for (qsizetype i = feeds.size() - 1; i >= 0; --i) {
            p.setPen(Qt::NoPen);
            p.setBrush(TileDecorations::statusColor(feeds[i]->shownStatus()));
            p.drawEllipse(QPointF(x, h.center().y()), 3, 3);
            x -= 12;
        }
        return;
    }

    for (int i = 0; i < feeds.size(); ++i) {
        const CameraFeed &f = *feeds[i];
        const QRectF r = lineRect(i);
        // Lines sit at their final places while the height is still growing, so those below the
        // current edge are left for later frames.
        if (r.top() > height())
            break;
        // Applies to all that is drawn for this line and multiplies with colour alpha: a hidden
        // camera's hide mark ends up at 0.45 * 0.6 = 0.27.
        p.setOpacity(f.hiddenFromGrid() ? 0.45 : 1.0);
        const bool primary = m_manager->primaryID() == f.id();
        double x = r.left();
        p.setPen(Qt::NoPen);
        p.setBrush(TileDecorations::statusColor(f.shownStatus()));
        p.drawEllipse(QPointF(x + 3, r.center().y()), 3, 3);
        x += 6 + 8;
        const QFont codeFont = Theme::mono(9, QFont::Bold);
        const double codeW = QFontMetricsF(codeFont).horizontalAdvance(f.shortCode()) + 1;
        p.setFont(codeFont);
        p.setPen(primary ? Theme::accent : Theme::dim);
        p.drawText(QRectF(x, r.top(), codeW, r.height()), Qt::AlignLeft | Qt::AlignVCenter, f.shortCode());
        x += codeW + 8;

        // Right side, from the edge inward: remove, hide, sound, levels.
        const QRectF rm = removeRect(i), hd = hideRect(i);
        p.setFont(Theme::mono(9, QFont::Bold));
        p.setPen(m_hoverRemove == i ? Theme::red : at(Theme::dim, 0.6));
        p.drawText(rm, Qt::AlignCenter, QStringLiteral("✕"));
        p.setFont(Theme::mono(9));
        p.setPen(f.hiddenFromGrid() ? at(Theme::dim, 0.6) : Theme::accent);
        p.drawText(hd, Qt::AlignCenter, f.hiddenFromGrid() ? QStringLiteral("○") : QStringLiteral("◉"));
        // From here right marks the free edge; each readout is drawn against it and moves it left
        // by its own width plus 8.
        double right = hd.left() - 8;
        const QFont micro = Theme::mono(Theme::Size::micro);
        const QFontMetricsF mm(micro);
        p.setFont(micro);
        if (f.hasAudio()) {
            const QString db = PanelText::footerDB(f.audioDB());
            const double w = mm.horizontalAdvance(db) + 1;
            p.setPen(PanelText::footerAudioColor(f.audioDB()));
            p.drawText(QRectF(right - w, r.top(), w, r.height()), Qt::AlignRight | Qt::AlignVCenter, db);
            right -= w + 8;
        }
        const QString lv = PanelText::levels(f.luma(), f.motion());
        const double lw = mm.horizontalAdvance(lv) + 1;
        p.setPen(PanelText::footerMotionColor(f.motion()));
        p.drawText(QRectF(right - lw, r.top(), lw, r.height()), Qt::AlignRight | Qt::AlignVCenter, lv);
        right -= lw + 8;

        // The name gets what is left between code and readouts, held at zero when they already
        // meet.
        DeviceName::paint(p, QRectF(x, r.top(), std::max(0.0, right - x), r.height()), f.name(), Theme::mono(9),
                          Theme::dim, 9);
        p.setOpacity(1);
    }
}

void MiniTelemetryFooter::mouseMoveEvent(QMouseEvent *e)
{
    std::optional<int> over;
    if (const auto i = lineAt(e->position()); i && removeRect(*i).contains(e->position()))
        over = i;
    // Repaints only when the hovered control changes, not on every mouse move.
    if (over != m_hoverRemove) {
        m_hoverRemove = over;
        update();
    }
}

void MiniTelemetryFooter::leaveEvent(QEvent *)
{
    if (m_hoverRemove) {
        m_hoverRemove.reset();
        update();
    }
}

void MiniTelemetryFooter::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || !m_manager)
        return;
    const QPointF pos = e->position();
    if (headerRect().adjusted(-pad, -pad, pad, gap / 2).contains(pos)) {
        toggle();
        return;
    }
    const auto i = lineAt(pos);
    if (!i || *i >= m_manager->feeds().size())
        return;
    CameraFeed *feed = m_manager->feeds()[*i];
    // Both controls lie inside the line, so they are tested before the line's own action.
    if (removeRect(*i).contains(pos))
        m_manager->disableFeed(feed);
    else if (hideRect(*i).contains(pos))
        m_manager->toggleHidden(feed);
    else
        tapLine(feed);
}

void MiniTelemetryFooter::contextMenuEvent(QContextMenuEvent *e)
{
    const auto i = lineAt(e->pos());
    if (!i || !m_manager)
        return;
    // The menu runs its own event loop, during which the camera or the manager can be destroyed.
    // The guarded pointers become null then and are checked again after exec().
    QPointer<CameraFeed> feed = m_manager->feeds()[*i];
    QMenu menu(this);
    QAction *hide = menu.addAction(PanelText::hideMenuItem(feed->hiddenFromGrid()));
    QAction *remove = menu.addAction(PanelText::removeMenuItem(feed->isNetwork()));
    QAction *chosen = menu.exec(e->globalPos());
    if (!feed || !m_manager)
        return;
    // A dismissed menu returns null, which matches neither action.
    if (chosen == hide)
        m_manager->toggleHidden(feed);
    else if (chosen == remove)
        m_manager->disableFeed(feed);
}

bool MiniTelemetryFooter::event(QEvent *e)
{
    // The readout's size changes with the amount it shows.
    if (e->type() == QEvent::LayoutRequest)
        place();
    if (e->type() == QEvent::ToolTip && m_manager) {
        auto *h = static_cast<QHelpEvent *>(e);
        QString tip;
        if (const auto i = lineAt(h->pos())) {
            const CameraFeed *f = m_manager->feeds()[*i];
            if (removeRect(*i).contains(h->pos()))
                tip = PanelText::removeHelp(f->isNetwork());
            else if (hideRect(*i).contains(h->pos()))
                tip = PanelText::hideHelp(f->hiddenFromGrid());
        }
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(h->globalPos(), tip, this);
        // The event counts as handled even with no tip, after any tip still on screen has been
        // hidden.
        return true;
    }
    return QWidget::event(e);
}
