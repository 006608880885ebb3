/*
 * Lays out, paints and handles the mouse for a one-row strip whose contents come from
 * DeviceManager through HeaderBarModel. relayout() turns the manager's state and the bar's width
 * into a list of rectangles, m_items, and painting, hit testing, tooltips and the placing of the
 * two dropdowns look items up there. A click goes from itemAt() through activate() to the manager,
 * whose change signals bring a new layout and repaint. Tickers cover small areas while the dots
 * breathe or a switch's fill moves. Without a manager the bar paints only its background.
 */
#include "ui/wall/HeaderBar.h"
#include "core/DeviceManager.h"
#include "ui/kit/AnimationClock.h"
#include "ui/kit/LaidText.h"
#include "ui/kit/Ticker.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Theme.h"
#include "ui/shell/KeyRouter.h"
#include "ui/shell/RootView.h"
#include "ui/wall/LibraryDropdown.h"
#include "ui/wall/SourceDropdown.h"
#include "ui/wall/WallPaint.h"
#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QToolTip>
#include <cmath>
#include <functional>

namespace {
constexpr qreal sidePad = 16;
constexpr qreal spacing = 8;
const QString title = QStringLiteral("KESTREL//HOME");
const QString shortTitle = QStringLiteral("KESTREL");
const QString version = QStringLiteral("v2.0");

QFont titleFont() { return Theme::tracked(Theme::mono(14, QFont::Bold), 2); }
QFont chipFont() { return Theme::mono(10, QFont::Bold); }
QFont segmentFont() { return Theme::mono(9, QFont::Bold); }
QFont addFont() { return Theme::tracked(Theme::mono(10, QFont::Bold), 1); }
QFont captionFont() { return Theme::tracked(Theme::mono(8, QFont::Bold), 1); }

qreal advance(const QFont &f, const QString &s)
{
    // The bar repaints its breathing marks 30 times a second.
    return LaidText::advance(f, s);
}

// Width of a chip: padding 8, mark or icon, stack spacing, text, padding 8.
qreal chipWidth(const HeaderChip &c, const QFont &font)
{
    // paintChip() steps by the same 8, mark and spacing, so change both together or words are cut
    // short. An icon chip with spacing 4 and a 30 px word is 8 + 11 + 4 + 30 + 8 = 61 wide.
    const qreal mark = c.icon.isEmpty() ? c.markSize : 11;
    return 8 + mark + c.spacing + advance(font, c.text) + 8;
}

qreal segmentWidth(const HeaderSegment &s)
{
    return 7 + 10 + 4 + advance(segmentFont(), s.text) + 7;
}

int selectedIndex(const QList<HeaderSegment> &segments)
{
    for (int i = 0; i < segments.size(); ++i)
        if (segments[i].selected)
            return i;
    return -1;
}

// The halo is painted first and the dot over it. The gradient runs from the centre to radius +
// glow, so with radius 4 and glow 6 it ends 6 px beyond the dot's edge. A glow of 0 or less leaves
// the dot alone.
void glowDot(QPainter &p, QPointF centre, qreal radius, const QColor &colour, qreal glow)
{
    if (glow > 0) {
        QRadialGradient g(centre, radius + glow);
        g.setColorAt(0, WallPaint::at(colour, 0.8));
        g.setColorAt(1, Qt::transparent);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(centre, radius + glow, radius + glow);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(centre, radius, radius);
}
} // namespace

HeaderBar::HeaderBar(DeviceManager *manager, QWidget *parent)
    : QWidget(parent),
      manager(manager),
      m_source(new SourceDropdown(manager, this)),
      m_library(new LibraryDropdown(manager, this)),
      m_now([] { return QDateTime::currentDateTimeUtc(); })
{
    setObjectName(QStringLiteral("headerBar"));
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_source->setToolTip(HeaderBarModel::sourceHelp());

    // The pulse never settles; the record blink rides on the same frames.
    // Three rectangles, not the span between them: the items in between
    // (and the source dropdown) are not repainted every frame.
    // 8 px of margin left of the emblem (its dot's glow) and right of the record chip.
    const struct { Item item; int left, right; } breathing[] = {
        {Item::emblem, -8, 0}, {Item::autoSave, 0, 0}, {Item::record, 0, 8}};
    // Like the tiles' decorative motion, no more than 30 repaints a second.
    for (const auto &b : breathing)
        m_breath << new Ticker(
            this, [this](double) { return isVisible(); },
            [this, b] {
                return AnimationClock::shared().decorativeFrame()
                           ? itemRect(b.item).toAlignedRect().adjusted(b.left, 0, b.right, 0)
                           : QRect();
            });
    // Both switches share one ticker, active until both blends settle. Its area runs from the
    // cloud segment to the always-on one and takes in the two between, since relayout() places the
    // four in a row.
    m_switches = new Ticker(
        this, [this](double now) { return !m_aiBlend.settled(now) || !m_runBlend.settled(now); },
        [this] { return itemRect(Item::aiCloud).united(itemRect(Item::runAlwaysOn)).toAlignedRect(); });

    if (!manager)
        return;
    const auto refit = [this] {
        relayout();
        update();
    };
    // The braces deduce a single member-pointer type, so only signals with the same signature can
    // join this list; others need a connect of their own. Text widths depend on this state, so a
    // repaint without relayout() could put new words in old boxes.
    for (auto signal : {&DeviceManager::feedsChanged, &DeviceManager::armedChanged, &DeviceManager::gridModeChanged,
                        &DeviceManager::sirenOnChanged, &DeviceManager::narrationChanged,
                        &DeviceManager::showMissionChanged, &DeviceManager::watchedIDsChanged})
        connect(manager, signal, this, refit);
    connect(manager, &DeviceManager::recordingChanged, this, refit);
    // The blends start at 1, so the first paint shows the current segments fully lit. These
    // indices remember the selection from before the next change, for paintSegments() to fade out.
    m_aiPrevious = selectedIndex(HeaderBarModel::aiSegments(manager->aiMode()));
    m_runPrevious = selectedIndex(HeaderBarModel::runSegments(manager->runMode()));
    // A segment's fill moves over 0.2 s, easing in and out.
    const auto blend = [this, refit](Tween &tween) {
        refit();
        // m_aiPrevious or m_runPrevious still names the old segment here, so a tween starting from
        // 0 shows that one full and the new one empty at first. The ticker's condition is false
        // once the blends have settled, so each change starts it again.
        tween.set(0);
        tween.animate(1, Animation::easeInOut(0.2), AnimationClock::shared().now());
        m_switches->start();
    };
    connect(manager, &DeviceManager::aiModeChanged, this, [this, blend] { blend(m_aiBlend); });
    connect(manager, &DeviceManager::runModeChanged, this, [this, blend] { blend(m_runBlend); });
    relayout();
}

HeaderBar *HeaderBar::mount(RootView &root)
{
    auto *bar = new HeaderBar(root.manager());
    root.setHeaderBar(bar);
    // Both reach the controller from anywhere on the wall, but never out of
    // a text field being typed in.
    const auto unlessTyping = [](std::function<void()> action) {
        return [action] {
            if (!KeyRouter::takesText(QApplication::focusWidget()))
                action();
        };
    };
    root.keys().bind(bar, KeyLayer::wall, QKeyCombination(Qt::ControlModifier, Qt::Key_M),
                     unlessTyping([bar] { bar->openMission(); }));
    root.keys().bind(bar, KeyLayer::wall, QKeyCombination(Qt::ControlModifier, Qt::Key_Comma),
                     unlessTyping([bar] { bar->openSettings(); }));
    return bar;
}

qreal HeaderBar::pulse() const
{
    return m_pulse.value(AnimationClock::shared().now());
}

void HeaderBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Set once, when the bar is first shown, inside a repeating animation:
    // 1.1 s each way, for the bar's whole life.
    if (!m_pulseStarted) {
        m_pulseStarted = true;
        m_pulse.animate(1, Animation::easeInOut(1.1).repeatForever(true), AnimationClock::shared().now());
    }
    for (Ticker *t : m_breath)
        t->start();
}

QSize HeaderBar::sizeHint() const
{
    return QSize(1000, int(HeaderBarModel::height));
}

QSize HeaderBar::minimumSizeHint() const
{
    return QSize(200, int(HeaderBarModel::height));
}

void HeaderBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

// Rebuilds m_items from scratch: measures a left and a right group, narrows them step by step
// while they are too wide, then places each group from its own edge with the slack in between. It
// must run after any change of text or width, since painting and hit testing take these boxes as
// they are. Without a manager the list stays empty and itemRect() gives a null rectangle.
void HeaderBar::relayout()
{
    m_items.clear();
    if (!manager)
        return;
    const qreal h = height() > 0 ? height() : HeaderBarModel::height;
    const qreal cy = h / 2;
    const auto box = [cy](qreal x, qreal w, qreal hh) { return QRectF(x, cy - hh / 2, w, hh); };
    const qreal chipH = 4 + QFontMetricsF(chipFont()).height() + 4;
    const qreal segH = 4 + QFontMetricsF(segmentFont()).height() + 4;

    // Left group.
    const qreal versionW = advance(Theme::mono(10), version);
    const qreal emblemW = 8 + 10 + advance(titleFont(), title) + 10 + versionW;
    const QString count = HeaderBarModel::cameraCountText(manager->feeds().size());
    const qreal srcW = advance(captionFont(), QStringLiteral("SRC")) + 4 + m_source->sizeHint().width();
    struct Want { Item item; qreal w; qreal h; };
    // The narrowing steps below address both lists by position (left[3] is the source, right[1]
    // ADD CAMERA), so inserting or reordering an entry means renumbering them.
    QList<Want> left = {
        {Item::emblem, emblemW, h},
        {Item::rule, 1, 18},
        {Item::count, advance(Theme::mono(10), count), h},
        {Item::source, srcW, qreal(m_source->sizeHint().height())},
        {Item::autoSave, chipWidth(HeaderBarModel::autoSave(manager->armed()), chipFont()), chipH},
        {Item::layout, chipWidth(HeaderBarModel::layout(manager->gridMode()), chipFont()), chipH},
        {Item::record, chipWidth(HeaderBarModel::record(manager->recording()), chipFont()), chipH},
    };
    const auto ai = HeaderBarModel::aiSegments(manager->aiMode());
    const auto run = HeaderBarModel::runSegments(manager->runMode());
    left << Want{Item::aiCloud, segmentWidth(ai[0]), segH} << Want{Item::aiLocal, segmentWidth(ai[1]), segH};
    left << Want{Item::runStandard, segmentWidth(run[0]), segH} << Want{Item::runAlwaysOn, segmentWidth(run[1]), segH};

    const HeaderChip add = HeaderBarModel::addCamera();
    const qreal toolH = 4 + QFontMetricsF(chipFont()).height() + 4;
    QList<Want> right = {
        {Item::library, qreal(m_library->sizeHint().width()), qreal(m_library->sizeHint().height())},
        {Item::addCamera, 9 + 12 + 5 + advance(addFont(), add.text) + 9, chipH},
        {Item::siren, 8 + 12 + 8, toolH},
        {Item::narration, 8 + advance(chipFont(), DeviceManager::rawValue(manager->narration())) + 8, toolH},
        {Item::mission, 8 + 14 + 8, toolH},
        {Item::settings, 8 + 13 + 8, toolH},
    };

    // A narrow bar gives up, in turn, some air between items, the version
    // tag, the SRC caption, the count, the record chip's word and the tool
    // buttons' air; then LIBRARY's word, the layout chip's word, ADD
    // CAMERA's word, the auto-save word and last the title. The two
    // switches keep their words at every width the window can give the bar.
    qreal gapX = spacing;
    qreal side = sidePad;
    // The gap terms cancel, leaving 11 gaps, one per left item, plus 3 px. Placement spends the
    // same: nine after left items, as the halves of each switch touch, two beside ADD CAMERA, and
    // three of 1 px between the tools. With side 16 and gap 8 that is 32 + 88 + 3 = 123 px besides
    // the items.
    const auto total = [&] {
        qreal sum = 2 * side;
        for (const Want &w : left)
            sum += w.w + gapX;
        for (const Want &w : right)
            sum += w.w;
        // Around the spacer and inside the right group (tools sit 1 apart);
        // segments of one switch touch.
        return sum + gapX * 2 + 3 - 2 * gapX;
    };
    const qreal titleOnly = 8 + 10 + advance(titleFont(), title);
    const qreal countNumber = advance(Theme::mono(10), count.mid(count.indexOf(QLatin1Char(' ')) + 1));
    const qreal bare = 8 + 11 + 8;
    // std::min keeps a step from widening an item that is already narrower. The returned steps
    // hold references into left and right, so neither list may grow or be copied once the steps
    // are built.
    const auto to = [](Want &w, qreal width) { return [&w, width] { w.w = std::min(w.w, width); }; };
    // total() is read when the step runs, so it sees what earlier steps have saved. The floors
    // must fall from one tighten to the next (4, 3, 1), or a later one would widen the gap again.
    const auto tighten = [&](qreal least) {
        return [&, least] { gapX = std::max<qreal>(least, gapX - (total() - width()) / (left.size() + 2)); };
    };
    // Each step runs only while the bar is still short of room, in this
    // order, so an item never widens as the bar narrows.
    const QList<std::function<void()>> steps = {
        tighten(4),
        to(left[0], titleOnly),
        to(left[3], qreal(m_source->sizeHint().width())),
        to(left[2], countNumber),
        to(left[6], 8 + 7 + 8),
        tighten(3),
        [&] {
            for (qsizetype i = 2; i < right.size(); ++i)
                right[i].w -= 8;
        },
        // Then words go, each leaving its symbol (every one keeps its help text).
        to(right[0], LibraryDropdown::compactWidth()),
        to(left[2], 0),
        to(left[5], bare),
        to(right[1], 9 + 12 + 9),
        to(left[4], 8 + 6 + 8),
        [&] { side = std::max<qreal>(8, side - (total() - width()) / 2); },
        to(left[0], 8 + 10 + advance(titleFont(), shortTitle)),
        to(left[0], 8),
        // In the narrowest column the chips close in on their marks.
        [&] {
            // If the bar is still short here, every earlier step has run and these four are down
            // to their marks. ADD CAMERA goes from 30 to 22 px, still wider than its 12 px icon.
            for (Want *w : {&left[4], &left[5], &left[6], &right[1]})
                w->w -= 8;
        },
        tighten(1),
        [&] { side = std::max<qreal>(4, side - (total() - width()) / 2); },
    };
    for (const auto &step : steps)
        if (total() > width())
            step();

    qreal x = side;
    for (int i = 0; i < left.size(); ++i) {
        // Each item leaves a gap behind it; the second half of a switch takes that gap back, so
        // its left edge meets the first half's right edge.
        const bool joined = left[i].item == Item::aiLocal || left[i].item == Item::runAlwaysOn;
        if (joined)
            x -= gapX; // segments of one switch touch
        m_items << Placed{left[i].item, box(x, left[i].w, left[i].h)};
        x += left[i].w + gapX;
    }
    qreal rx = width() - side;
    // Runs backwards from the right edge. With side 16 and a settings button 29 wide, a 1000 px
    // bar puts it at 955 to 984, and the mission button ends 1 px before it, at 954. The siren is
    // left out of the tool test because the gap on its left is the one to ADD CAMERA.
    for (qsizetype i = right.size() - 1; i >= 0; --i) {
        rx -= right[i].w;
        m_items << Placed{right[i].item, box(rx, right[i].w, right[i].h)};
        const bool tool = right[i].item == Item::narration || right[i].item == Item::mission
                          || right[i].item == Item::settings;
        rx -= tool ? 1 : gapX;
    }
    const QRectF src = itemRect(Item::source);
    const QSize srcHint = m_source->sizeHint();
    // The dropdown sits at the right end of its item. The room left of it holds the SRC caption,
    // until a narrow bar shrinks the item to the dropdown alone.
    m_source->setGeometry(QRectF(src.right() - srcHint.width(), cy - srcHint.height() / 2.0, srcHint.width(),
                                 srcHint.height())
                              .toRect());
    m_library->setGeometry(itemRect(Item::library).toRect());
}

QRectF HeaderBar::itemRect(Item item) const
{
    for (const Placed &p : m_items)
        if (p.item == item)
            return p.rect;
    return {};
}

// A point on the edge shared by two switch halves lies in both rectangles, and the half placed
// first, the left one, wins. An item narrowed to zero width is never hit.
std::optional<HeaderBar::Item> HeaderBar::itemAt(QPointF p) const
{
    for (const Placed &placed : m_items)
        if (placed.rect.contains(p))
            return placed.item;
    return std::nullopt;
}

void HeaderBar::openMission()
{
    if (manager)
        manager->setShowMission(true);
}

void HeaderBar::openSettings()
{
    if (manager)
        manager->setShowSettings(true);
}

// Changes nothing in the bar's own layout: that waits for the manager's signals connected in the
// constructor. The switch has no default, so a compiler that warns about unhandled enumerators
// points out a new Item. The source case serves clicks on the SRC caption, which lies outside the
// dropdown's own widget.
void HeaderBar::activate(Item item)
{
    if (!manager)
        return;
    switch (item) {
    case Item::autoSave: manager->toggleArmed(); return;
    case Item::layout: manager->setGridMode(!manager->gridMode()); return;
    case Item::record: manager->toggleRecording(); return;
    case Item::aiCloud: manager->setAIMode(DeviceManager::AIMode::cloud); return;
    case Item::aiLocal: manager->setAIMode(DeviceManager::AIMode::local); return;
    case Item::runStandard: manager->setRunMode(DeviceManager::RunMode::standard); return;
    case Item::runAlwaysOn: manager->setRunMode(DeviceManager::RunMode::alwaysOn); return;
    case Item::addCamera: manager->setShowAddFeed(true); return;
    case Item::siren: manager->setSirenOn(!manager->sirenOn()); return;
    case Item::narration: manager->cycleNarration(); return;
    case Item::mission: openMission(); return;
    case Item::settings: openSettings(); return;
    case Item::source: m_source->setOpen(!m_source->isOpen()); return;
    case Item::library: m_library->click(); return;
    case Item::emblem:
    case Item::rule:
    case Item::count: return;
    }
}

QString HeaderBar::helpText(Item item) const
{
    if (!manager)
        return {};
    switch (item) {
    case Item::autoSave: return HeaderBarModel::autoSave(manager->armed()).help;
    case Item::layout: return HeaderBarModel::layout(manager->gridMode()).help;
    case Item::record: return HeaderBarModel::record(manager->recording()).help;
    case Item::aiCloud:
    case Item::aiLocal: return HeaderBarModel::aiHelp();
    case Item::runStandard:
    case Item::runAlwaysOn: return HeaderBarModel::runHelp();
    case Item::addCamera: return HeaderBarModel::addCamera().help;
    case Item::siren: return HeaderBarModel::siren(manager->sirenOn()).help;
    case Item::narration: return HeaderBarModel::narration(manager->narration()).help;
    case Item::mission: return HeaderBarModel::mission(manager->showMission()).help;
    case Item::settings: return HeaderBarModel::settings().help;
    case Item::source: return HeaderBarModel::sourceHelp();
    case Item::library: return LibraryDropdownModel::chipHelp();
    default: return {};
    }
}

bool HeaderBar::event(QEvent *e)
{
    if (e->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(e);
        const auto item = itemAt(help->pos());
        // The text is non-empty only when an item was found, so *item may be read in the else
        // branch. Qt hides the tip once the cursor leaves the rectangle passed with it.
        const QString text = item ? helpText(*item) : QString();
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text.toHtmlEscaped(), this, itemRect(*item).toRect());
        return true;
    }
    return QWidget::event(e);
}

void HeaderBar::mousePressEvent(QMouseEvent *event)
{
    // Any press replaces m_pressed, so a right press during a held left one clears it and the
    // later left release does nothing.
    m_pressed = event->button() == Qt::LeftButton ? itemAt(event->position()) : std::nullopt;
}

void HeaderBar::mouseReleaseEvent(QMouseEvent *event)
{
    const auto released = itemAt(event->position());
    // Copied and cleared first, so no old press is left behind when the action runs. Two empty
    // optionals compare equal, hence the separate test of pressed: a press and release on bare
    // background must not reach the dereference.
    const auto pressed = m_pressed;
    m_pressed.reset();
    if (event->button() == Qt::LeftButton && pressed && released == pressed)
        activate(*pressed);
}

// Draws a chip at whatever width relayout() left it, choosing between the full word, an elided one
// and the mark alone. The word needs room for at least "M…" after 16 px of padding, the mark and
// the spacing: an 11 px icon in a 27 px box leaves 0 minus the spacing, so the icon is centred by
// itself.
void HeaderBar::paintChip(QPainter &p, const QRectF &box, const HeaderChip &chip, const QFont &font,
                          qreal markOpacity)
{
    if (chip.fill.alpha() > 0)
        p.fillRect(box, chip.fill);
    if (chip.outline.alpha() > 0) {
        p.setPen(QPen(chip.outline, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    const qreal markW = !chip.icon.isEmpty() ? 11 : chip.markSize;
    // A chip too short for its word shows its mark alone, centred.
    const bool worded = box.width() - 16 - markW - chip.spacing >= advance(font, QStringLiteral("M…"));
    qreal x = worded ? box.left() + 8 : box.center().x() - markW / 2;
    const qreal cy = box.center().y();
    if (!chip.icon.isEmpty()) {
        Symbols::paint(p, QRectF(x, cy - 6, 11, 12), chip.icon, 11, chip.content);
        x += 11 + chip.spacing;
    } else if (chip.markSize > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(WallPaint::at(chip.mark, markOpacity));
        p.drawEllipse(QPointF(x + chip.markSize / 2, cy), chip.markSize / 2, chip.markSize / 2);
        x += chip.markSize + chip.spacing;
    }
    if (!worded)
        return;
    const qreal room = box.right() - 8 - x;
    p.setPen(chip.content);
    const QString shown = advance(font, chip.text) <= room + 1
                              ? chip.text
                              : QFontMetricsF(font).elidedText(chip.text, Qt::ElideRight, room + 1);
    LaidText::draw(p, QRectF(x, box.top(), room + 8, box.height()), font, shown);
}

// Draws one two-segment switch inside a shared outline. The second box is found as first + 1, so
// the two halves must stay neighbours in the Item enum, in the order of segments. A third segment
// would be drawn over the second.
void HeaderBar::paintSegments(QPainter &p, Item first, const QList<HeaderSegment> &segments, qreal blend,
                              int previousSelected)
{
    const QRectF a = itemRect(first);
    const QRectF b = itemRect(Item(int(first) + 1));
    const QRectF whole = a.united(b);
    p.fillRect(whole, WallPaint::at(Theme::accent, 0.1));
    for (int i = 0; i < segments.size(); ++i) {
        const HeaderSegment &s = segments[i];
        const QRectF box = i == 0 ? a : b;
        // The fill moves between segments over 0.2 s (ease in and out).
        qreal amount = s.selected ? blend : 0;
        // At blend 0.25 the new segment is filled to 0.25 and the old one to 0.75. Content is
        // black above 0.5, so the old label stays black until the middle of the move and the new
        // one turns black after it. A previousSelected of -1, or equal to the selected index,
        // fades nothing out.
        if (i == previousSelected && !s.selected)
            amount = 1 - blend;
        if (amount > 0)
            p.fillRect(box, WallPaint::at(s.selectedFill, amount));
        const QColor content = amount > 0.5 ? QColor(Qt::black) : Theme::dim;
        const QRectF textBox(box.left() + 7 + 10 + 4, box.top(), box.width() - 21, box.height());
        const bool worded = textBox.width() >= advance(segmentFont(), s.text);
        Symbols::paint(p, worded ? QRectF(box.left() + 7, box.center().y() - 5, 10, 10) : box, s.icon, 10, content);
        if (worded) {
            p.setFont(segmentFont());
            p.setPen(content);
            p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, s.text);
        }
    }
    p.setPen(QPen(WallPaint::at(Theme::accent, 0.4), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(whole.adjusted(0.5, 0.5, -0.5, -0.5));
}

void HeaderBar::paintEvent(QPaintEvent *e)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // WA_OpaquePaintEvent means Qt does not clear the background, so this fill has to come first,
    // manager or not. The painter is clipped to the dirty region, so just that part is wiped and
    // has to be drawn again below.
    p.fillRect(rect(), Theme::panel);
    if (!manager)
        return;
    const qreal pulse = this->pulse();
    // Most frames repaint only the breathing marks: items outside the
    // repainted region are not drawn (their text is not shaped again).
    const QRegion dirty = e->region();
    // The 10 px margin is wider than the 8 px by which the breathing areas reach outside their
    // boxes, so an item whose ink spills into the wiped region is redrawn.
    const auto touched = [&dirty](const QRectF &box) {
        return dirty.intersects(box.toAlignedRect().adjusted(-10, -10, 10, 10));
    };

    // Emblem: pulse dot, title, version tag.
    const QRectF emblem = itemRect(Item::emblem);
    if (touched(emblem)) {
        p.save();
        // The clip reaches 8 px left for the halo, the same margin as the emblem's ticker area;
        // change the two together. On the right it also hides the version tag, which is drawn 10
        // px past the full title and so falls outside the box once relayout() has narrowed it.
        p.setClipRect(emblem.adjusted(-8, 0, 0, 0));
        glowDot(p, QPointF(emblem.left() + 4, emblem.center().y()), 4,
                WallPaint::at(Theme::accent, HeaderBarModel::emblemOpacity(pulse)),
                HeaderBarModel::emblemGlow(pulse));
        const qreal titleW = advance(titleFont(), title);
        // The whole title, its first word, or in the narrowest bar the dot alone.
        const QString shown = emblem.width() + 0.5 >= 18 + titleW ? title : shortTitle;
        if (emblem.width() + 0.5 >= 18 + advance(titleFont(), shown)) {
            p.setPen(Theme::text);
            LaidText::draw(p, QRectF(emblem.left() + 18, emblem.top(), titleW + 4, emblem.height()), titleFont(), shown);
            p.setPen(Theme::dim);
            LaidText::draw(p, QRectF(emblem.left() + 18 + titleW + 10, emblem.top(), 60, emblem.height()),
                           Theme::mono(10), version);
        }
        p.restore();
    }

    p.fillRect(itemRect(Item::rule), Theme::line);

    const qsizetype feeds = manager->feeds().size();
    const QRectF count = itemRect(Item::count);
    if (touched(count)) {
        p.setFont(Theme::mono(10));
        p.setPen(HeaderBarModel::cameraCountColour(feeds));
        // The whole readout, or its number alone where the bar is short of room.
        const QString countText = HeaderBarModel::cameraCountText(feeds);
        const QString shown = count.width() + 0.5 >= advance(Theme::mono(10), countText)
                                  ? countText
                                  : countText.mid(countText.indexOf(QLatin1Char(' ')) + 1);
        if (count.width() + 0.5 >= advance(Theme::mono(10), shown))
            p.drawText(count.adjusted(0, 0, 2, 0), Qt::AlignLeft | Qt::AlignVCenter, shown);
    }

    const QRectF src = itemRect(Item::source);
    if (touched(src)) {
        p.setFont(captionFont());
        p.setPen(Theme::dim);
        // Negative once the item is only as wide as the dropdown, so the caption is left out.
        const qreal captionW = src.width() - m_source->width() - 4;
        if (captionW >= advance(captionFont(), QStringLiteral("SRC")))
            p.drawText(QRectF(src.left(), 0, captionW, height()), Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("SRC"));
    }

    const bool armed = manager->armed();
    if (touched(itemRect(Item::autoSave)))
        paintChip(p, itemRect(Item::autoSave), HeaderBarModel::autoSave(armed), chipFont(),
                  HeaderBarModel::autoSaveDotOpacity(armed, pulse));
    if (touched(itemRect(Item::layout)))
        paintChip(p, itemRect(Item::layout), HeaderBarModel::layout(manager->gridMode()), chipFont(), 1);
    // The blink follows m_now(), not the shared animation clock, and is asked for only while
    // recording; otherwise the mark stays at full opacity.
    const bool recording = manager->recording();
    if (touched(itemRect(Item::record)))
        paintChip(p, itemRect(Item::record), HeaderBarModel::record(recording), chipFont(),
                  recording ? HeaderBarModel::recordBlink(m_now()) : 1.0);

    const double now = AnimationClock::shared().now();
    const qreal aiBlend = m_aiBlend.value(now);
    const qreal runBlend = m_runBlend.value(now);
    const auto ai = HeaderBarModel::aiSegments(manager->aiMode());
    const auto run = HeaderBarModel::runSegments(manager->runMode());
    if (touched(itemRect(Item::aiCloud).united(itemRect(Item::aiLocal))))
        paintSegments(p, Item::aiCloud, ai, aiBlend, m_aiPrevious);
    if (touched(itemRect(Item::runStandard).united(itemRect(Item::runAlwaysOn))))
        paintSegments(p, Item::runStandard, run, runBlend, m_runPrevious);
    // The remembered selection moves on only when the blend is over. Done earlier, the old segment
    // would lose its fill at once instead of fading.
    if (aiBlend >= 1)
        m_aiPrevious = selectedIndex(ai);
    if (runBlend >= 1)
        m_runPrevious = selectedIndex(run);

    const QRectF addBox = itemRect(Item::addCamera);
    const QRectF tools = itemRect(Item::siren).united(itemRect(Item::settings));
    // Frames that touch neither ADD CAMERA nor the tools end here, so anything painted after this
    // point is skipped with them. An item elsewhere in the bar belongs above, with its own test.
    if (!touched(addBox.united(tools)))
        return;
    const HeaderChip add = HeaderBarModel::addCamera();
    p.fillRect(addBox, add.fill);
    const bool addWorded = addBox.width() + 0.5 >= 9 + 12 + 5 + advance(addFont(), add.text) + 9;
    // The insets 9, 12, 5 and 9 must match relayout(). A 60 px word needs a 95 px box; in a 30 px
    // one the icon moves to the centre and the word is dropped.
    const qreal addIcon = addWorded ? addBox.left() + 9 : addBox.center().x() - 6;
    Symbols::paint(p, QRectF(addIcon, addBox.center().y() - 6, 12, 12), add.icon, 12, add.content);
    if (addWorded) {
        p.setFont(addFont());
        p.setPen(add.content);
        p.drawText(addBox.adjusted(9 + 12 + 5, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, add.text);
    }

    // Tool group: one tinted, outlined strip of four buttons.
    p.fillRect(tools, WallPaint::at(Theme::accent, 0.1));
    const HeaderChip siren = HeaderBarModel::siren(manager->sirenOn());
    const HeaderChip narration = HeaderBarModel::narration(manager->narration());
    const HeaderChip mission = HeaderBarModel::mission(manager->showMission());
    const HeaderChip settings = HeaderBarModel::settings();
    // The table holds references to the chips above, so they have to stay named locals that
    // outlive the loop. px is the symbol size and goes unread for a chip without an icon.
    const struct { Item item; const HeaderChip &chip; qreal px; } toolList[] = {
        {Item::siren, siren, 12}, {Item::narration, narration, 0}, {Item::mission, mission, 14},
        {Item::settings, settings, 13}};
    for (const auto &t : toolList) {
        const QRectF b = itemRect(t.item);
        if (t.chip.fill.alpha() > 0)
            p.fillRect(b, t.chip.fill);
        if (t.chip.icon.isEmpty()) {
            p.setFont(chipFont());
            p.setPen(t.chip.content);
            p.drawText(b, Qt::AlignCenter, t.chip.text);
        } else {
            Symbols::paint(p, b, t.chip.icon, t.px, t.chip.content);
        }
    }
    // The outline comes last so that a button's own fill does not cover it.
    p.setPen(QPen(Theme::line, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(tools.adjusted(0.5, 0.5, -0.5, -0.5));
}
