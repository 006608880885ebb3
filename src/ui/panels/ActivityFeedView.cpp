/*
 * Draws the activity deck in one scroll area: a report card that scrolls away, a header with tabs
 * and search that sticks to the top, and the activity rows beneath. Signals from the manager and
 * the analyst lead to refresh, setRead or filterChanged, which update the row model or start
 * tweens and finish with a relayout. Painting and hit tests take their rectangles from the same
 * geometry helpers, so what is drawn is what reacts. One ticker drives the card, the underline and
 * the entering and leaving rows, and clears away finished motions.
 */
#include "ui/panels/ActivityFeedView.h"
#include "intel/CloudAnalyst.h"
#include "ops/OpsEngine.h"
#include "platform/Platform.h"
#include "platform/Clock.h"
#include "ui/kit/AnimationClock.h"
#include "ui/kit/RecordColors.h"
#include "ui/kit/RelativeTime.h"
#include "ui/kit/ScrollBars.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Ticker.h"
#include "ui/panels/PanelText.h"
#include "ui/panels/ThreatScale.h"
#include "ui/wall/RelativeStamp.h"
#include <QHelpEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

namespace {
const Animation tabSlide = Animation::spring(0.3, 0.8);
const Animation entering = Animation::easeInOut(0.35);
using M = ActivityDeckModel;

struct Tab
{
    DeviceManager::ActivityFilter filter;
    const char *symbol;
};
// The order here is the tab order on screen and the unit of the underline's position. The loops
// and the tab widths count on exactly four entries, so another tab means changing those fours too.
const Tab tabs[] = {
    {DeviceManager::ActivityFilter::all, "square.grid.2x2"},
    {DeviceManager::ActivityFilter::alerts, "exclamationmark.triangle.fill"},
    {DeviceManager::ActivityFilter::ai, "sparkles"},
    {DeviceManager::ActivityFilter::motion, "wave.3.right"},
};

// Scales the opacity the colour already has rather than replacing it: 0.5 at a factor of 0.4 gives
// 0.2.
QColor at(QColor c, double a)
{
    c.setAlphaF(float(c.alphaF() * a));
    return c;
}

int tabIndex(DeviceManager::ActivityFilter f)
{
    for (int i = 0; i < 4; ++i)
        if (tabs[i].filter == f)
            return i;
    return 0;
}

QFont reportFont() { return Theme::body(Theme::Size::bodyM); }
// cardPadV counts twice, above and below the report. cardBelow is the gap before the header: part
// of cardHeight, but left out of the painted card.
constexpr double cardHeadH = 26, cardPadH = 13, cardPadV = 11, cardBelow = 6;
} // namespace

// Finds the read by the primary camera's short code. Without a manager, a primary camera or a read
// for it, the result is a default Read.
ActivityFeedView::Read ActivityFeedView::read(const CloudAnalyst &analyst, const DeviceManager *manager)
{
    const CameraFeed *primary = manager ? manager->primary() : nullptr;
    Read r;
    if (const auto found = primary ? analyst.readOf(primary->shortCode()) : std::nullopt) {
        // Assigns just the base part, which is all the analyst knows; whether the camera is live
        // is added here from its shown status.
        static_cast<CloudAnalyst::SceneRead &>(r) = *found;
        r.notLive = primary->shownStatus() != CameraFeed::Status::live;
    }
    return r;
}

std::optional<QString> ActivityFeedView::notLiveText(const Read &read, const QDateTime &now)
{
    if (!read.notLive)
        return std::nullopt;
    QString text = QStringLiteral("NOT LIVE");
    if (read.at)
        text += QStringLiteral(" · ") + RelativeTime::text(*read.at, now);
    return text;
}

ActivityFeedView::ActivityFeedView(DeviceManager *manager, CloudAnalyst *analyst, QWidget *parent)
    : QAbstractScrollArea(parent), m_manager(manager), m_analyst(analyst), m_search(new QLineEdit(viewport())),
      m_ticker(new Ticker(viewport(), [this](double now) {
          // Besides telling the ticker whether to go on, this callback removes finished motions.
          // It runs once per clock frame while the ticker is active.
          bool moving = !m_underline.settled(now) || !m_cardIn.settled(now);
          if (m_leaving.report) {
              // The header follows the card's space up as it goes.
              if (m_cardIn.settled(now))
                  m_leaving.report.reset();
              // Runs on each frame of the fade because the card's height shrinks with it, which
              // moves the header, the rows and the scroll range.
              relayout();
          }
          for (auto it = m_gone.begin(); it != m_gone.end();) {
              if (it->shown.settled(now)) {
                  it = m_gone.erase(it);
              } else {
                  moving = true;
                  ++it;
              }
          }
          for (auto it = m_entering.begin(); it != m_entering.end();) {
              if (it->settled(now)) {
                  it = m_entering.erase(it);
              } else {
                  moving = true;
                  ++it;
              }
          }
          return moving;
      }))
{
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBars::slim(this);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);

    m_search->setPlaceholderText(QStringLiteral("Search activity…"));
    m_search->setFrame(false);
    // A bare field over the panel's own fill, whatever the desktop style draws.
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; "
                                         "selection-background-color: %2; }")
                          .arg(Theme::text.name(), QColor(Theme::accent.darker(220)).name()));
    m_search->setFont(Theme::mono(Theme::Size::bodyS));
    m_search->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette pal = m_search->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, Theme::text);
    pal.setColor(QPalette::PlaceholderText, Theme::dim);
    m_search->setPalette(pal);
    // textEdited fires for typing but not for setText, so text put into the field by code doesn't
    // come back through here.
    connect(m_search, &QLineEdit::textEdited, this, &ActivityFeedView::setSearchQuery);

    if (manager && manager->ops()) {
        // The search text lives in the operations engine and outlives the deck.
        OpsEngine *ops = manager->ops();
        // Stored directly rather than through setSearchQuery; the refresh at the end of the
        // constructor applies it to the rows.
        m_query = ops->searchQuery();
        m_search->setText(m_query);
        connect(ops, &OpsEngine::searchQueryChanged, this, [this, ops] { setSearchQuery(ops->searchQuery()); });
    }
    if (manager) {
        // Set, not animated: the underline starts under the current tab.
        m_underline.set(tabIndex(manager->activityFilter()));
        connect(manager, &DeviceManager::activityChanged, this, &ActivityFeedView::refresh);
        connect(manager, &DeviceManager::activityFilterChanged, this, &ActivityFeedView::filterChanged);
        connect(manager, &DeviceManager::snapshotsChanged, viewport(), qOverload<>(&QWidget::update));
    }
    if (analyst) {
        // Assigned without setRead, so a read that is already there starts no entrance.
        m_read = read(*analyst, manager);
        auto reread = [this] {
            if (m_analyst)
                setRead(read(*m_analyst, m_manager));
        };
        connect(analyst, &CloudAnalyst::readsChanged, this, reread);
        if (manager) {
            // Slots run in the order they are connected: followPrimary first moves the status
            // connection to the current camera, then the card takes that camera's read.
            for (auto sig : {&DeviceManager::primaryIDChanged, &DeviceManager::feedsChanged}) {
                connect(manager, sig, this, &ActivityFeedView::followPrimary);
                connect(manager, sig, this, reread);
            }
            followPrimary();
        }
    }
    // Relative times are worked out while painting, so a repaint is enough to age them.
    RelativeStamp::onBeat(this, [this] { viewport()->update(); });
    // The widget isn't visible yet, so lines present now appear without an entrance.
    refresh();
}

ActivityFeedView::~ActivityFeedView() = default;

// A read of a camera that stops is no longer current: the card says so as
// soon as the camera does.
void ActivityFeedView::followPrimary()
{
    // Dropped first, even when no new primary follows, so a camera that has lost that role can't
    // trigger another read.
    disconnect(m_primaryStatus);
    CameraFeed *primary = m_manager ? m_manager->primary() : nullptr;
    if (!primary)
        return;
    m_primaryStatus = connect(primary, &CameraFeed::statusChanged, this, [this] {
        if (m_analyst)
            setRead(read(*m_analyst, m_manager));
    });
}

void ActivityFeedView::setRead(const Read &r)
{
    // The card animates when its report appears, goes or changes. If just the threat, the subject
    // or the live state differs, the card is laid out and repainted in place.
    const bool leaving = !r.report && m_read.report;
    const bool entering = r.report && !m_read.report;
    const bool changed = r.report != m_read.report;
    if (leaving) {
        // Leaves by fading out 6 px upwards, from wherever it was.
        m_leaving = m_read;
        m_cardIn.animate(0, Theme::Motion::glide, AnimationClock::shared().now());
        // A hidden deck runs no fade, so the copy kept for it is dropped at once.
        if (isVisible())
            m_ticker->start();
        else
            m_leaving.report.reset();
    } else if (r.report) {
        // A new report arriving during a fade-out takes the card over from the leaving one.
        m_leaving.report.reset();
    }
    m_read = r;
    if (!leaving && (entering || changed)) {
        // Enters (and changes) by fading in from 6 px above.
        m_cardIn.set(0);
        // set(0) has discarded the running value, so a changed report starts from invisible even
        // if the previous one was fully shown. On a hidden deck the tween jumps to 1 below,
        // leaving the card ready for when it is shown.
        m_cardIn.animate(1, Theme::Motion::glide, AnimationClock::shared().now());
        if (isVisible())
            m_ticker->start();
        else
            m_cardIn.set(1);
    }
    relayout();
}

void ActivityFeedView::setSearchQuery(const QString &text)
{
    // The field, the operations engine and this deck pass changes on to one another; stopping at
    // equal text ends the round.
    if (text == m_query)
        return;
    // Stored before the engine is told, so that its change signal finds equal text here and
    // returns.
    m_query = text;
    if (m_search->text() != text)
        m_search->setText(text);
    if (m_manager && m_manager->ops() && m_manager->ops()->searchQuery() != text)
        m_manager->ops()->setSearchQuery(text);
    placeHeader();
    refresh();
}

void ActivityFeedView::filterChanged()
{
    if (!m_manager)
        return;
    // The tween runs over tab indices, so a slide from 0 to 2 passes under tab 1. A second change
    // in mid-slide starts from where the underline is.
    m_underline.animate(tabIndex(m_manager->activityFilter()), tabSlide, AnimationClock::shared().now());
    if (isVisible())
        m_ticker->start();
    else
        m_underline.set(tabIndex(m_manager->activityFilter()));
    refresh();
}

void ActivityFeedView::refresh()
{
    const QList<ActivityEntry> filtered = m_manager ? m_manager->filteredActivity() : QList<ActivityEntry>{};
    // Copied before the rebuild: the old lines and their rows, matched by index, tell where a
    // dropped line stood.
    const QList<ActivityEntry> before = m_model.shown();
    const QList<ActivityDeckModel::Row> beforeRows = m_model.rows();
    m_model.rebuild(filtered, m_query);
    // Lines new to the controller enter; lines shown again by a filter or
    // search change appear as they are.
    const double now = AnimationClock::shared().now();
    QSet<QUuid> known;
    if (m_manager)
        for (const ActivityEntry &e : m_manager->activity()) {
            // Collected from the full activity, not the filtered list, so hiding a line doesn't
            // count as losing it.
            known.insert(e.id);
            // m_known still holds the ids of the previous refresh here. Before the first one there
            // is nothing to compare with, and each line would count as new.
            if (m_built && !m_known.contains(e.id) && isVisible()) {
                Tween t(0);
                t.animate(1, entering, now);
                m_entering.insert(e.id, t);
            }
        }
    // Lines the controller dropped fade out where they stood; lines a
    // filter or the search hides simply go.
    if (m_built && isVisible()) {
        // The oldest lines go from the end of the list: they stay just under
        // the lines that remain, however far a new line pushed those down.
        qsizetype tail = before.size();
        // Walks back over dropped lines at the end of the old list. With A, B, C, D shown and C
        // and D dropped, tail stops at 2.
        while (tail > 0 && !known.contains(before[tail - 1].id))
            --tail;
        // Top of the first trailing line, or 0 when there is none. Trailing rows are stored
        // relative to it: C goes in at 0, and D at C's height plus the spacing.
        const double tailTop = tail < beforeRows.size() ? beforeRows[tail].top : 0;
        // Both lengths bound the loop, since lines and rows are separate lists that agree only
        // after a layout.
        for (qsizetype i = 0; i < before.size() && i < beforeRows.size(); ++i)
            if (!known.contains(before[i].id)) {
                Gone g{before[i], beforeRows[i]};
                g.trailing = i >= tail;
                if (g.trailing)
                    g.row.top -= tailTop;
                g.shown.animate(0, entering, now);
                m_gone.insert(before[i].id, g);
            }
    }
    // Replaced only after both passes: the first needs the old ids, and the second reads known,
    // which this move empties.
    m_known = std::move(known);
    m_built = true;
    if (!m_entering.isEmpty() || !m_gone.isEmpty())
        m_ticker->start();
    relayout();
}

// How far a row has come in, from 0 to 1. A row that isn't entering, or an index outside the list,
// counts as fully there.
double ActivityFeedView::entrance(int index) const
{
    if (index < 0 || index >= m_model.shown().size())
        return 1;
    const auto it = m_entering.constFind(m_model.shown()[index].id);
    return it == m_entering.constEnd() ? 1.0 : std::clamp(it->value(AnimationClock::shared().now()), 0.0, 1.0);
}

std::optional<double> ActivityFeedView::leaving(const QUuid &id) const
{
    const auto it = m_gone.constFind(id);
    if (it == m_gone.constEnd())
        return std::nullopt;
    return std::clamp(it->shown.value(AnimationClock::shared().now()), 0.0, 1.0);
}

QRectF ActivityFeedView::leavingRect(const QUuid &id) const
{
    const auto it = m_gone.constFind(id);
    if (it == m_gone.constEnd())
        return {};
    // Trailing lines hang below the rows that remain: with 200 px of rows they start at 214, and
    // with none left at 0. Other dropped lines keep their old top and may overlap the rows that
    // moved up.
    const double below = m_model.shown().isEmpty() ? 0 : m_model.height() + M::spacing;
    const double top = it->trailing ? below + it->row.top : it->row.top;
    return QRectF(M::pad, contentTop() + top - verticalScrollBar()->value(), viewport()->width() - 2 * M::pad,
                  it->row.height);
}

double ActivityFeedView::reportHeight(const Read &r) const
{
    if (!r.report)
        return 0;
    // Width and line gap have to match the paintWrapped call for the report in paintEvent, or the
    // frame won't fit the text. Four lines of 15 px take 60 + 10.5 = 70.5.
    const double w = std::max(1.0, viewport()->width() - 2 * cardPadH);
    const int lines = M::lineCount(*r.report, reportFont(), w);
    return lines * QFontMetricsF(reportFont()).lineSpacing() + (lines - 1) * 3.5;
}

double ActivityFeedView::cardShown() const
{
    return cardRead().report ? std::clamp(m_cardIn.value(AnimationClock::shared().now()), 0.0, 1.0) : 0.0;
}

double ActivityFeedView::cardHeight() const
{
    const Read &r = cardRead();
    if (!r.report)
        return 0;
    const double full = cardHeadH + reportHeight(r) + 2 * cardPadV + cardBelow;
    // An arriving card takes its full height at once and fades in within it. A leaving card gives
    // its height back as it fades: of 120 px, 30 are left at 0.25, and the header moves up with
    // it.
    return m_read.report ? full : full * cardShown();
}

// Where the rows begin in the scrolled content. The scroll offset isn't in it; callers subtract it
// to get viewport positions.
double ActivityFeedView::contentTop() const
{
    return cardHeight() + headerHeight() + M::pad;
}

void ActivityFeedView::relayout()
{
    // The model goes first, because the scroll range below needs its new height.
    m_model.layout(viewport()->width());
    // Room for the empty notice: 8 px above and the 40 px box that paintEvent draws it in.
    const double notice = m_model.shown().isEmpty() ? 8 + 40 : 0;
    const double total = contentTop() + m_model.height() + notice + M::pad;
    verticalScrollBar()->setPageStep(viewport()->height());
    // Rounded up so the last fraction of a pixel can be reached: content of 900.4 in a viewport of
    // 600 scrolls to 301. Content that fits gives a range of 0, for which the as-needed bar stays
    // hidden.
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(total - viewport()->height()))));
    // Follows setRange, which may clamp the scroll value that the header's position depends on.
    placeHeader();
    viewport()->update();
}

double ActivityFeedView::headerTop() const
{
    // The header rides under the card until it meets the top edge, then stays. With a card of 120
    // px, a scroll of 50 puts it at 70 and a scroll of 200 at 0.
    return std::max(0.0, cardHeight() - verticalScrollBar()->value());
}

QRectF ActivityFeedView::tabRect(int index) const
{
    const double w = viewport()->width() / 4.0;
    return QRectF(index * w, headerTop(), w, tabsH);
}

QRectF ActivityFeedView::clearRect() const
{
    // The extra pixel skips the rule drawn under the tabs.
    const double y = headerTop() + tabsH + 1;
    return QRectF(viewport()->width() - 12 - 16, y + (searchH - 16) / 2, 16, 16);
}

QRectF ActivityFeedView::rowRect(int index) const
{
    // The index isn't checked here, so it has to come from the current rows.
    const auto &r = m_model.rows()[index];
    return QRectF(M::pad, contentTop() + r.top - verticalScrollBar()->value(), viewport()->width() - 2 * M::pad,
                  r.height);
}

double ActivityFeedView::underlineAt() const
{
    return m_underline.value(AnimationClock::shared().now());
}

QString ActivityFeedView::noticeText() const
{
    return PanelText::emptyNotice(m_query);
}

void ActivityFeedView::placeHeader()
{
    const double y = headerTop() + tabsH + 1;
    // The 12 px margin, 11 px magnifier and 8 px gap that paintEvent draws. The field is a child
    // widget and not painted content, so it has to be moved whenever the header moves.
    const double left = 12 + 11 + 8;
    // The clear button takes 24 px from the field: in a 300 px viewport the field is 257 px wide
    // without it and 233 with it.
    const double right = viewport()->width() - 12 - (clearShown() ? 16 + 8 : 0);
    m_search->setGeometry(int(left), int(y + (searchH - 24) / 2), int(std::max(10.0, right - left)), 24);
}

void ActivityFeedView::tapRow(int index)
{
    if (!m_manager || index < 0 || index >= m_model.shown().size())
        return;
    const ActivityEntry &e = m_model.shown()[index];
    if (e.snapshotID)
        m_manager->openViewer(e.snapshotID);
}

void ActivityFeedView::resizeEvent(QResizeEvent *e)
{
    QAbstractScrollArea::resizeEvent(e);
    relayout();
}

void ActivityFeedView::scrollContentsBy(int, int)
{
    // Shifting the existing pixels would drag the pinned header along, so the field is placed anew
    // and the viewport is redrawn in full.
    placeHeader();
    viewport()->update();
}

void ActivityFeedView::mouseMoveEvent(QMouseEvent *e)
{
    const QPointF pos = e->position();
    bool hand = false;
    // Rows slide beneath the header, so they count only below its bottom edge. The search row and
    // the card match neither branch and keep the arrow.
    if (pos.y() >= headerTop() + headerHeight()) {
        for (int i = 0; i < m_model.shown().size(); ++i)
            if (rowRect(i).contains(pos)) {
                // Only rows with a snapshot show the hand, as tapRow does nothing for the others.
                hand = m_model.shown()[i].snapshotID.has_value();
                break;
            }
    } else if (pos.y() < headerTop() + tabsH) {
        hand = pos.y() >= headerTop();
    }
    viewport()->setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ActivityFeedView::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // Tested in the order of what lies on top: tabs, clear button, the rest of the header, then
    // rows. The early returns keep a click on the header from reaching a row scrolled beneath it.
    const QPointF pos = e->position();
    for (int i = 0; i < 4; ++i)
        if (tabRect(i).contains(pos)) {
            // Only the manager is told; the underline and the rows follow through filterChanged
            // when it signals the change.
            if (m_manager)
                m_manager->setActivityFilter(tabs[i].filter);
            return;
        }
    // The 16 px button reacts over 24 px, with 4 more on each side.
    if (clearShown() && clearRect().adjusted(-4, -4, 4, 4).contains(pos)) {
        setSearchQuery(QString());
        return;
    }
    if (pos.y() < headerTop() + headerHeight())
        return;
    // The reverse of rowRect: with contentTop at 200 and a scroll of 50, a click at 180 is y = 30
    // in the model.
    const auto row = m_model.rowAt(pos.y() + verticalScrollBar()->value() - contentTop());
    // rowAt looks at the height alone; the rectangle also rules out clicks in the side padding.
    if (row && rowRect(*row).contains(pos))
        tapRow(*row);
}

bool ActivityFeedView::viewportEvent(QEvent *e)
{
    return QAbstractScrollArea::viewportEvent(e);
}

void ActivityFeedView::paintRow(QPainter &p, const ActivityEntry &e, const QRectF &r, double textHeight,
                                const QDateTime &now) const
{
    // Takes a rectangle and a measured height instead of an index, so rows that have left the
    // model are painted by the same code as those still in it.
    const double tw = M::textWidth(viewport()->width());
    p.fillRect(QRectF(r.left(), r.top() + 1, M::barW, r.height() - 2), at(RecordColors::color(e), 0.85));
    p.setFont(Theme::mono(9));
    p.setPen(at(Theme::dim, 0.8));
    const QRectF stamp(r.left() + M::barW + M::gap, r.top() + 1, M::stampW, 14);
    // p.font() is the stamp font set above, so the text is shortened by the face it is drawn in.
    p.drawText(stamp, Qt::AlignLeft | Qt::AlignTop,
               QFontMetricsF(p.font()).elidedText(RelativeTime::text(e.date, now), Qt::ElideRight, M::stampW));
    const double tx = stamp.right() + M::gap;
    p.setFont(M::textFont());
    p.setPen(Theme::text);
    // The width and the 2.5 px gap are those textHeight measured with. If they differed, the text
    // could run into the line below it.
    M::paintWrapped(p, QPointF(tx, r.top()), e.text, M::textFont(), tw, 2.5);
    if (M::hasMeta(e)) {
        double x = tx;
        // Starts under the measured text; layout has reserved exactly metaGap + metaH for this
        // line.
        const double my = r.top() + textHeight + M::metaGap;
        if (e.source) {
            const QFont sf = Theme::tracked(Theme::mono(Theme::Size::micro, QFont::Medium), 0.6);
            p.setFont(sf);
            p.setPen(Theme::faint);
            const double sw = QFontMetricsF(sf).horizontalAdvance(*e.source) + 1;
            p.drawText(QRectF(x, my, sw, M::metaH), Qt::AlignLeft | Qt::AlignVCenter, *e.source);
            x += sw + 7;
        }
        if (e.snapshotID) {
            const QFont mf = Theme::tracked(Theme::mono(Theme::Size::micro, QFont::Bold), 0.8);
            const QString mark = QStringLiteral("VIEW FRAME");
            // 4 px padding, 8 px symbol, 3 px gap, the text and 4 px padding. The first three come
            // back as the text's offset below.
            const double mw = 4 + 8 + 3 + QFontMetricsF(mf).horizontalAdvance(mark) + 4;
            const QRectF chip(x, my, mw, M::metaH);
            p.fillRect(chip, at(Theme::accent, 0.12));
            Symbols::paint(p, QRectF(chip.left() + 4, chip.top(), 8, chip.height()), QStringLiteral("photo"), 7,
                           Theme::accent);
            p.setFont(mf);
            p.setPen(Theme::accent);
            p.drawText(chip.adjusted(4 + 8 + 3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, mark);
        }
    }
}

void ActivityFeedView::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const double w = viewport()->width();
    const double scroll = verticalScrollBar()->value();
    p.fillRect(viewport()->rect(), Theme::panel);
    // Taken once, so the stamps in one frame all refer to the same moment.
    const QDateTime now = m_manager && m_manager->services().clock ? m_manager->services().clock->now()
                                                                    : QDateTime::currentDateTime();

    // Entries, under the header.
    const double headerBottom = headerTop() + headerHeight();
    p.save();
    // Keeps rows out of the card and the header, also those shifted upwards while they enter.
    p.setClipRect(QRectF(0, headerBottom, w, viewport()->height()));
    if (m_model.shown().isEmpty()) {
        p.setFont(Theme::mono(11));
        p.setPen(Theme::dim);
        p.drawText(QRectF(M::pad, contentTop() - scroll + 8, w - 2 * M::pad, 40), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   noticeText());
    }
    for (int i = 0; i < m_model.shown().size(); ++i) {
        const QRectF r = rowRect(i);
        if (r.bottom() < headerBottom)
            continue;
        // Rows are sorted by top, so the first one below the viewport ends the loop, while those
        // above are merely skipped.
        if (r.top() > viewport()->height())
            break;
        const ActivityEntry &e = m_model.shown()[i];
        // A new line comes down from above, fading in and growing from 97 %.
        const double in = entrance(i);
        p.save();
        if (in < 1) {
            p.setOpacity(in);
            // Moves the origin to the row's corner, scales there and moves back, so the row grows
            // from its top left. Halfway in, a 20 px row sits 5 px higher at a scale of 0.985.
            p.translate(r.left(), r.top() - (1 - in) * r.height() * 0.5);
            p.scale(0.97 + 0.03 * in, 0.97 + 0.03 * in);
            p.translate(-r.left(), -r.top());
        }
        paintRow(p, e, r, m_model.rows()[i].textHeight, now);
        p.restore();
    }
    for (auto it = m_gone.cbegin(); it != m_gone.cend(); ++it) {
        const QRectF r = leavingRect(it.key());
        // A hash has no order by position, so a row out of view is skipped instead of ending the
        // loop.
        if (r.bottom() < headerBottom || r.top() > viewport()->height())
            continue;
        p.save();
        // The key comes from m_gone itself, so leaving() has a value for it.
        p.setOpacity(*leaving(it.key()));
        paintRow(p, it->entry, r, it->row.textHeight, now);
        p.restore();
    }
    p.restore();

    // The read card, scrolling away.
    if (const Read &shown = cardRead(); shown.report) {
        // Kept unclamped so the offset follows the spring even past its end; only the opacity is
        // limited to 0 to 1.
        const double t = m_cardIn.value(AnimationClock::shared().now());
        // The card is drawn at full height even while it leaves. The clip at headerTop cuts it off
        // as its space shrinks.
        const double fullCardHeight = cardHeadH + reportHeight(shown) + 2 * cardPadV + cardBelow;
        p.save();
        p.setClipRect(QRectF(0, 0, w, headerTop()));
        p.setOpacity(std::clamp(t, 0.0, 1.0));
        // Up to 6 px above its resting place: halfway through the motion it sits 3 px higher.
        const QRectF card(0, -scroll - 6 * (1 - t), w, fullCardHeight - cardBelow);
        p.fillRect(card, Theme::panel);
        const QRectF head(card.left(), card.top(), w, cardHeadH);
        p.fillRect(head, at(Theme::accent, 0.16));
        double x = 12;
        Symbols::paint(p, QRectF(x, head.top(), 10, head.height()), QStringLiteral("sparkles"), 9, Theme::accent);
        x += 10 + 6;
        const QFont hf = Theme::tracked(Theme::mono(9, QFont::Bold), 2);
        p.setFont(hf);
        p.setPen(Theme::accent);
        const QString title = QStringLiteral("AI LIVE READ");
        const double titleW = QFontMetricsF(hf).horizontalAdvance(title) + 1;
        p.drawText(QRectF(x, head.top(), titleW, head.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
        x += titleW + 6;
        const PanelText::Chip chip = PanelText::priorityChip(shown.threat);
        const QFont cf = Theme::mono(9, QFont::Bold);
        const double cw = QFontMetricsF(cf).horizontalAdvance(chip.text) + 12;
        // Placed from the right edge before the tag, which gets the room left between the title
        // and this chip.
        const QRectF chipR(w - 12 - cw, head.center().y() - 8, cw, 16);
        // A read of a camera that is down is no match now: its state takes the subject's place.
        std::optional<PanelText::Chip> tag;
        if (const auto stale = notLiveText(shown, now))
            tag = PanelText::Chip{*stale, Theme::red, Qt::white};
        else if (shown.matched && shown.subject)
            tag = PanelText::Chip{shown.subject->toUpper(), Theme::mission, Qt::black};
        if (tag) {
            const QFont sf = Theme::mono(Theme::Size::micro, QFont::Bold);
            // 6 px stay free before the chip and 10 go to the tag's own padding. With x at 130 and
            // the chip at 240, the text may take 94 px and the tag ends at 234.
            const double room = std::max(0.0, chipR.left() - 6 - x - 10);
            const QString fitted = QFontMetricsF(sf).elidedText(tag->text, Qt::ElideRight, room);
            const QRectF sr(x, head.center().y() - 7, QFontMetricsF(sf).horizontalAdvance(fitted) + 10, 14);
            p.fillRect(sr, tag->fill);
            p.setFont(sf);
            p.setPen(tag->ink);
            p.drawText(sr, Qt::AlignCenter, fitted);
        }
        p.fillRect(chipR, chip.fill);
        p.setFont(cf);
        p.setPen(chip.ink);
        p.drawText(chipR, Qt::AlignCenter, chip.text);
        p.setFont(reportFont());
        p.setPen(shown.notLive ? Theme::dim : Theme::text);
        // Same width and line gap as in reportHeight, which sized the card.
        M::paintWrapped(p, QPointF(cardPadH, head.bottom() + cardPadV), *shown.report, reportFont(),
                        w - 2 * cardPadH, 3.5);
        p.fillRect(QRectF(card.left(), card.top(), 2, card.height()), Theme::accent);
        p.setPen(QPen(at(Theme::accent, 0.28), 1));
        p.setBrush(Qt::NoBrush);
        // The half-pixel inset centres the 1 px pen on whole pixels, so the outline stays sharp
        // and inside the card.
        p.drawRect(card.adjusted(0.5, 0.5, -0.5, -0.5));
        p.restore();
    }

    // The pinned header.
    const double ht = headerTop();
    // Painted after the rows and the card with an opaque fill, so it covers whatever reaches under
    // it.
    p.fillRect(QRectF(0, ht, w, headerHeight()), Theme::inset);
    const int selected = m_manager ? tabIndex(m_manager->activityFilter()) : 0;
    for (int i = 0; i < 4; ++i) {
        const QRectF tr = tabRect(i);
        const QColor c = i == selected ? Theme::accent : Theme::dim;
        const QFont tf = Theme::mono(9, QFont::Bold);
        const QString label = DeviceManager::rawValue(tabs[i].filter);
        // 9 px symbol, 4 px gap and the label, centred in the tab as one group; the text starts 13
        // px in.
        const double lw = 9 + 4 + QFontMetricsF(tf).horizontalAdvance(label);
        const double lx = tr.center().x() - lw / 2;
        const QRectF labelRow(lx, tr.top() + 4, lw, 22);
        Symbols::paint(p, QRectF(labelRow.left(), labelRow.top(), 9, labelRow.height()), QString::fromLatin1(tabs[i].symbol),
                       9, c);
        p.setFont(tf);
        p.setPen(c);
        p.drawText(labelRow.adjusted(13, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, label);
    }
    const double tabW = w / 4.0;
    // The position is a fractional tab index: 1.5 in a 400 px viewport puts the bar at 150,
    // halfway between the second and third tabs.
    p.fillRect(QRectF(underlineAt() * tabW, ht + tabsH - 2, tabW, 2), Theme::accent);
    p.fillRect(QRectF(0, ht + tabsH, w, 1), Theme::line);
    const QRectF search(0, ht + tabsH + 1, w, searchH);
    Symbols::paint(p, QRectF(12, search.top(), 11, search.height()), QStringLiteral("magnifyingglass"), 11, Theme::dim);
    if (clearShown())
        Symbols::paint(p, clearRect(), QStringLiteral("xmark.circle.fill"), 12, Theme::dim);
}
