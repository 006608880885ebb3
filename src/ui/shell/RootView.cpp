/*
 * Builds the console's root widget: nested splitters for the header, stage, timeline and rail,
 * with nine overlay layers stacked above them. Controller signals run the sync methods, which
 * compare the controller's state with what is on show and present or dismiss a layer. Closing goes
 * the other way: buttons and keys change the controller, and its signal then moves the layer. The
 * first show event starts either the first run or the boot overlay. Views bind their keys through
 * one shared router, and a layer's leaving signal releases them.
 */
#include "ui/shell/RootView.h"
#include "core/DeviceManager.h"
#include "ui/kit/FlatButton.h"
#include "ui/kit/Theme.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "ui/shell/BootOverlay.h"
#include "ui/shell/CommandDeck.h"
#include "ui/shell/KeyRouter.h"
#include "ui/shell/Vignette.h"
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>
#include <cmath>

namespace {

// A placeholder for a view that has not been mounted yet: its name, small,
// in the faint colour, so the console's layout can be seen around it.
class StandIn final : public QWidget
{
public:
    // With `opaque` false just the name is drawn, so the parent's background shows through, as in
    // the black full-window box.
    StandIn(const QString &name, bool opaque, QWidget *parent = nullptr) : QWidget(parent), name(name), opaque(opaque)
    {
        setObjectName(name);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (opaque)
            p.fillRect(rect(), Theme::surface);
        p.setPen(Theme::faint);
        p.setFont(Theme::tracked(Theme::mono(Theme::Size::label, QFont::Bold), Theme::kernChrome));
        p.drawText(rect(), Qt::AlignCenter, name);
    }

private:
    QString name;
    bool opaque;
};

// Black at 0.62 behind an open sheet.
class Dimmer final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // The alpha is rounded to the nearest step: 0.62 * 255 + 0.5 = 158.6, cut to 158.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, int(0.62 * 255 + 0.5))); }
};

// The translucent rule over the backdrop, as one opaque colour.
QColor ruleColour()
{
    // It has to be opaque because buildSplit() passes it to a style sheet through QColor::name(),
    // which drops the alpha. For example, white at alpha 0.1 over black mixes to 0.1 in each
    // channel.
    const double a = Theme::line.alphaF();
    auto mix = [a](double over, double under) { return over * a + under * (1 - a); };
    return QColor::fromRgbF(mix(Theme::line.redF(), Theme::bg.redF()), mix(Theme::line.greenF(), Theme::bg.greenF()),
                            mix(Theme::line.blueF(), Theme::bg.blueF()));
}

const OverlayLayer::Transition fadeScale98{true, 0.98};
const OverlayLayer::Transition fadeScale96{true, 0.96};
const OverlayLayer::Transition fullWindowIn{true, 0.86, CommandDeck::fullWindowMotion};
const OverlayLayer::Transition fade{true, 1};

} // namespace

// Works from the given state alone and lists the layers from bottom to top. An open sheet adds two
// entries, the dimmer low down and the sheet itself near the top: with a sheet and a rename open
// after onboarding and boot, the list ends in dimmer, rename, sheet.
QList<RootView::Layer> RootView::visibleLayers(const LayerState &s)
{
    QList<Layer> out{Layer::backdrop, Layer::split, Layer::vignette, Layer::deck};
    if (s.onboarded && s.bootVisible)
        out << Layer::bootOverlay;
    if (s.anySheet)
        out << Layer::dimmer;
    if (s.fullWindow)
        out << Layer::fullWindow;
    if (s.snapshotViewer)
        out << Layer::snapshotViewer;
    if (s.clipViewer)
        out << Layer::clipViewer;
    if (s.rename)
        out << Layer::rename;
    if (s.contextMenu)
        out << Layer::contextMenu;
    if (s.anySheet)
        out << Layer::sheet;
    if (!s.onboarded)
        out << Layer::firstRun;
    return out;
}

RootView::LayerState RootView::layerState() const
{
    LayerState s;
    s.onboarded = m_onboarded;
    // startUp() mounts no boot overlay when there is no delay service, and m_bootVisible is not
    // cleared then, so the layer itself is asked as well.
    s.bootVisible = m_bootVisible && m_boot->isShowing();
    if (!m_manager)
        return s;
    const DeviceManager &m = *m_manager;
    // These flags come from the controller and not from the layers, so they change with its state
    // even while a layer is still animating out.
    s.fullWindow = m.fullscreenFeed() != nullptr;
    s.anySheet = m.showSettings() || m.showMission() || m.showAddFeed();
    s.snapshotViewer = m.viewerSnapshot().has_value();
    s.clipViewer = m.viewerClip().has_value();
    s.contextMenu = m.ctxMenuFeed() != nullptr;
    s.rename = m.renamingFeed() != nullptr;
    return s;
}

std::optional<double> RootView::wheelZoomFactor(const std::optional<QString> &hovered,
                                                const std::optional<QString> &primaryID,
                                                const std::optional<QString> &fullscreenID, double deltaY,
                                                bool precise)
{
    if (!hovered)
        return std::nullopt;
    // `hovered` holds a value here, so an empty primary or full-screen id cannot match it. Feeds
    // that are neither primary nor full screen leave the wheel to the widget under the pointer.
    if (hovered != primaryID && hovered != fullscreenID)
        return std::nullopt;
    // One wheel notch (deltaY 1) gives 1.08 and two notches back give 0.84; a precise move of 10
    // pixels gives 1.12.
    const double factor = 1 + deltaY * (precise ? 0.012 : 0.08);
    if (!std::isfinite(factor))
        return std::nullopt;
    return factor;
}

RootView::RootView(DeviceManager *manager, QWidget *parent)
    : QWidget(parent), m_manager(manager), m_keys(new KeyRouter(this, this))
{
    setObjectName(QStringLiteral("root"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::bg);
    pal.setColor(QPalette::WindowText, Theme::text);
    pal.setColor(QPalette::Text, Theme::text);
    setPalette(pal);
    setFont(Theme::mono(12));

    // The split comes first and the layers after it; stackLayers() raises all of them, so every
    // one must exist before it is called.
    buildSplit();
    m_vignette = new Vignette(this);
    m_boot = new OverlayLayer(QStringLiteral("boot"), this);
    m_firstRun = new OverlayLayer(QStringLiteral("firstRun"), this);
    m_dimmer = new OverlayLayer(QStringLiteral("dimmer"), this);
    m_fullWindow = new OverlayLayer(QStringLiteral("fullWindow"), this);
    m_snapshotViewer = new OverlayLayer(QStringLiteral("snapshotViewer"), this);
    m_clipViewer = new OverlayLayer(QStringLiteral("clipViewer"), this);
    m_rename = new OverlayLayer(QStringLiteral("rename"), this);
    m_contextMenu = new OverlayLayer(QStringLiteral("contextMenu"), this);
    m_sheet = new OverlayLayer(QStringLiteral("sheet"), this);
    stackLayers();
    // Content that is replaced or starts to leave loses its key bindings at once, though the
    // widget may live on until its fade ends. The boot overlay and the dimmer are left out because
    // neither is handed the router.
    for (Layer l : {Layer::fullWindow, Layer::snapshotViewer, Layer::clipViewer, Layer::rename, Layer::contextMenu,
                    Layer::sheet, Layer::firstRun})
        connect(layer(l), &OverlayLayer::leaving, this, [this](QWidget *content) { m_keys->unbind(content); });

    // These are predicates and not stored flags: each call reads the state afresh, so no sync
    // method has to tell the router when a layer opens or closes.
    m_keys->setVisible(KeyLayer::sheet, [this] { return layerState().anySheet; });
    m_keys->setVisible(KeyLayer::fullWindow, [this] { return layerState().fullWindow; });
    m_keys->setVisible(KeyLayer::viewer, [this] {
        const LayerState s = layerState();
        return s.snapshotViewer || s.clipViewer;
    });
    m_keys->setVisible(KeyLayer::rename, [this] { return layerState().rename; });
    m_keys->setVisible(KeyLayer::contextMenu, [this] { return layerState().contextMenu; });
    // Asks the layer and not m_onboarded; the answer turns false as soon as the first run begins
    // to fade out.
    m_keys->setVisible(KeyLayer::firstRun, [this] { return m_firstRun->isShowing(); });

    if (m_manager) {
        m_hooks = OnboardingView::hooksFor(m_manager);
        // A missing flag reads as false, which makes startUp() begin with the first run.
        if (const Defaults *defaults = m_manager->services().defaults)
            m_onboarded = defaults->boolOr(onboardedKey, false);
        m_deck = new CommandDeck(m_manager, *m_keys, this);
        // Escape leaves the full window at once, without the spring.
        m_keys->bind(this, KeyLayer::fullWindow, Qt::Key_Escape, [this] {
            // The layer goes and the shown id is cleared before the controller changes. The
            // syncFullWindow() that follows then finds neither a feed nor a shown id, and returns
            // without touching the layer. In the other order it would start the spring.
            m_fullWindow->dismiss(OverlayLayer::Transition::none());
            m_shownFullWindow.reset();
            if (m_manager)
                m_manager->setFullscreenID(std::nullopt);
        });
        // This comes after the layers, since it syncs them immediately and may present content
        // during construction.
        wireController();
    }
    // Filtering on the application lets the root see wheel events before whichever child widget
    // lies under the pointer.
    if (qApp)
        qApp->installEventFilter(this);
}

DeviceManager *RootView::manager() const
{
    return m_manager;
}

RootView::~RootView()
{
    // The start-up views report to this view as they go; they go first, and
    // what they report no longer matters.
    m_closing = true;
    // Left to the QWidget destructor, these children would be deleted after this class's own
    // members are gone, and a late bootDone() or onboardingDone() would read m_closing too late.
    delete m_boot;
    delete m_firstRun;
    if (qApp)
        qApp->removeEventFilter(this);
}

void RootView::buildSplit()
{
    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->setObjectName(QStringLiteral("mainSplit"));
    m_split->setHandleWidth(1);
    m_split->setChildrenCollapsible(false);
    // The split's background is the rule colour, so every 1-px gap between
    // areas reads as a hairline.
    const QColor rule = ruleColour();
    const QString handle = QStringLiteral("QSplitter::handle { background: %1; }").arg(rule.name());
    m_split->setStyleSheet(handle);

    m_leftColumn = new QWidget;
    m_leftColumn->setAutoFillBackground(true);
    QPalette columnPalette = m_leftColumn->palette();
    columnPalette.setColor(QPalette::Window, rule);
    m_leftColumn->setPalette(columnPalette);
    auto *column = new QVBoxLayout(m_leftColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    m_wallSplit = new QSplitter(Qt::Vertical);
    m_wallSplit->setHandleWidth(1);
    m_wallSplit->setStyleSheet(handle);
    m_wallSplit->setChildrenCollapsible(false);

    m_header = new StandIn(QStringLiteral("HEADER"), true);
    m_stage = new StandIn(QStringLiteral("WALL"), true);
    m_timeline = new StandIn(QStringLiteral("TIMELINE"), true);
    m_rail = new StandIn(QStringLiteral("RAIL"), true);
    m_header->setFixedHeight(52);
    column->addWidget(m_header);
    column->addWidget(m_wallSplit, 1);
    m_wallSplit->addWidget(m_stage);
    m_wallSplit->addWidget(m_timeline);
    m_split->addWidget(m_leftColumn);
    m_split->addWidget(m_rail);
    // Passing the view that already fills the slot swaps nothing and just applies the area's size
    // limits and stretch factors.
    replaceArea(m_stage, m_stage);
    replaceArea(m_timeline, m_timeline);
    replaceArea(m_rail, m_rail);
}

// Finds out which area is meant by comparing the slot's widget with each member, swaps the view
// inside the matching layout or splitter, then applies that area's sizes. The slot is taken by
// reference because it is updated on the way. The old view is deleted.
void RootView::replaceArea(QPointer<QWidget> &slot, QWidget *view)
{
    QWidget *old = slot;
    if (view != old) {
        if (slot == m_header) {
            auto *column = static_cast<QVBoxLayout *>(m_leftColumn->layout());
            column->replaceWidget(old, view);
        } else if (slot == m_rail) {
            // Splitter indexes follow the addWidget() order in buildSplit(): the rail is 1 in the
            // main split, the stage 0 and the timeline 1 in the wall split.
            m_split->replaceWidget(1, view);
        } else if (slot == m_stage) {
            m_wallSplit->replaceWidget(0, view);
        } else if (slot == m_timeline) {
            m_wallSplit->replaceWidget(1, view);
        }
        delete old;
        // Deleting the old view emptied the slot's QPointer. The new view must be stored before
        // the checks below, which recognise the area by its widget.
        slot = view;
    }
    // The sizes each area keeps whatever view fills it.
    if (slot == m_stage) {
        view->setMinimumSize(560, 360);
        view->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        m_wallSplit->setStretchFactor(0, 1);
    } else if (slot == m_timeline) {
        view->setMinimumHeight(118);
        view->setMaximumHeight(142);
        m_wallSplit->setStretchFactor(1, 0);
        // Asks for nearly everything for the stage; the timeline's share is held within the 118 to
        // 142 limits set just above.
        m_wallSplit->setSizes({10000, 128});
    } else if (slot == m_rail) {
        view->setMinimumWidth(360);
        view->setMaximumWidth(620);
        m_split->setStretchFactor(0, 1);
        m_split->setStretchFactor(1, 0);
        // A window 1400 wide gives 959 and 440, with the last pixel for the handle. At 800 the
        // left side would get 359, so its minimum of 560 is asked for instead.
        m_split->setSizes({std::max(560, width() - 441), 440});
    }
    view->show();
}

// The view mounted before is deleted by the swap, so nobody may keep a pointer to it; the same
// goes for the three setters below.
void RootView::setHeaderBar(QWidget *view)
{
    replaceArea(m_header, view);
}

void RootView::setStage(QWidget *view)
{
    replaceArea(m_stage, view);
}

void RootView::setTimeline(QWidget *view)
{
    replaceArea(m_timeline, view);
}

void RootView::setRail(QWidget *view)
{
    replaceArea(m_rail, view);
}

// Backdrop, split, vignette and deck are not OverlayLayers and give null. The loops in this class
// dereference the result unchecked, so they must name just the layers listed here.
OverlayLayer *RootView::layer(Layer layer) const
{
    switch (layer) {
    case Layer::dimmer: return m_dimmer;
    case Layer::fullWindow: return m_fullWindow;
    case Layer::snapshotViewer: return m_snapshotViewer;
    case Layer::clipViewer: return m_clipViewer;
    case Layer::rename: return m_rename;
    case Layer::contextMenu: return m_contextMenu;
    case Layer::sheet: return m_sheet;
    case Layer::bootOverlay: return m_boot;
    case Layer::firstRun: return m_firstRun;
    default: return nullptr;
    }
}

void RootView::stackLayers()
{
    // Raised bottom to top; layers that come later in the order sit above.
    m_split->raise();
    // The order matches visibleLayers(). A new layer needs its place in both, a case in layer()
    // and an entry in the loop of resizeEvent().
    m_vignette->raise();
    m_boot->raise();
    for (Layer l : {Layer::dimmer, Layer::fullWindow, Layer::snapshotViewer, Layer::clipViewer, Layer::rename,
                    Layer::contextMenu, Layer::sheet})
        layer(l)->raise();
    m_firstRun->raise();
}

void RootView::resizeEvent(QResizeEvent *event)
{
    const QRect r = rect();
    m_split->setGeometry(r);
    m_vignette->setGeometry(r);
    // The root has no layout, so geometry is set by hand. Hidden layers are sized too: present()
    // fits its content to the layer's rect() and takes the picture at that size.
    for (Layer l : {Layer::bootOverlay, Layer::dimmer, Layer::fullWindow, Layer::snapshotViewer, Layer::clipViewer,
                    Layer::rename, Layer::contextMenu, Layer::sheet, Layer::firstRun})
        layer(l)->setGeometry(r);
    QWidget::resizeEvent(event);
}

// ---- start-up layer ---------------------------------------------------------

OnboardingView *RootView::onboarding() const
{
    // Gives null once the first run has begun to leave, even though its widget still exists until
    // the fade ends.
    return qobject_cast<OnboardingView *>(m_firstRun->isShowing() ? m_firstRun->content() : nullptr);
}

BootOverlay *RootView::bootOverlay() const
{
    return qobject_cast<BootOverlay *>(m_boot->isShowing() ? m_boot->content() : nullptr);
}

void RootView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    startUp();
}

void RootView::startUp()
{
    // Show events can come more than once, for instance after the window was hidden; the flag lets
    // the start-up run a single time. Without a controller the flag stays unset and nothing
    // starts.
    if (m_started || !m_manager)
        return;
    m_started = true;
    if (!m_onboarded) {
        m_firstRun->present(new OnboardingView(m_manager, m_hooks, m_keys, [this] { onboardingDone(); }),
                            OverlayLayer::Transition::none());
    } else if (m_bootVisible && m_manager->services().delay) {
        // The overlay's end depends on the delay service, which is passed by reference, so without
        // that service no overlay is created and the console is visible right away.
        m_boot->present(new BootOverlay(*m_manager->services().delay, m_hooks.sounds, [this] { bootDone(); }),
                        OverlayLayer::Transition::none());
    }
    // The controller starts with the console; a first run starts it itself.
    if (m_onboarded && m_hooks.bootController)
        m_hooks.bootController();
}

void RootView::bootDone()
{
    if (m_closing)
        return;
    // The overlay stops counting as a visible layer here, while its picture goes on fading for 0.7
    // s.
    m_bootVisible = false;
    m_boot->dismiss({true, 1, Animation::easeOut(0.7)});
}

void RootView::onboardingDone()
{
    if (m_closing)
        return;
    // Set before the layer is dismissed: visibleLayers() drops the first run at once, and storing
    // the flag sends the next launch down the boot path.
    m_onboarded = true;
    if (m_manager && m_manager->services().defaults)
        m_manager->services().defaults->set(onboardedKey, true);
    // Keeps the boot overlay from counting as visible after a first run, which replaces it for
    // this session.
    m_bootVisible = false;
    m_firstRun->dismiss({true, 1, Animation::easeOut(0.8)});
}

QWidget *RootView::standIn(const QString &name, std::function<void()> close, int layer)
{
    auto *w = new StandIn(name, true);
    // The binding is tied to the widget, so the leaving signal of the layer that holds it also
    // releases this Escape. With an empty `close` no key is bound.
    if (close)
        m_keys->bind(w, KeyLayer(layer), Qt::Key_Escape, std::move(close));
    return w;
}

// ---- controller state → layers ------------------------------------------

void RootView::wireController()
{
    DeviceManager *m = m_manager;
    connect(m, &DeviceManager::fullscreenIDChanged, this, [this] { syncFullWindow(); });
    // A change in the feed list may alter what fullscreenFeed() returns without the id changing,
    // so the full window is checked here too.
    connect(m, &DeviceManager::feedsChanged, this, [this] { syncFullWindow(); });
    connect(m, &DeviceManager::viewerSnapshotChanged, this, &RootView::syncViewers);
    connect(m, &DeviceManager::viewerClipChanged, this, &RootView::syncViewers);
    connect(m, &DeviceManager::ctxMenuFeedChanged, this, &RootView::syncContextMenu);
    connect(m, &DeviceManager::renamingFeedChanged, this, &RootView::syncRename);
    connect(m, &DeviceManager::showSettingsChanged, this, &RootView::syncSheets);
    connect(m, &DeviceManager::showMissionChanged, this, &RootView::syncSheets);
    connect(m, &DeviceManager::showAddFeedChanged, this, &RootView::syncSheets);
    // The signals report later changes only, so state the controller already holds is picked up by
    // these direct calls; the full window then opens without its spring.
    syncFullWindow(false);
    syncViewers();
    syncContextMenu();
    syncRename();
    syncSheets();
}

QWidget *RootView::fullWindowContent(CameraFeed *feed)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("fullWindowTile"));
    box->setAutoFillBackground(true);
    QPalette pal = box->palette();
    pal.setColor(QPalette::Window, Qt::black);
    box->setPalette(pal);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget *tile = m_makeFullWindow ? m_makeFullWindow(feed) : new StandIn(QStringLiteral("FULL WINDOW"), false);
    layout->addWidget(tile);

    // The button is a child of the box but not in its layout, so it floats above the tile instead
    // of taking space from it.
    auto *exit = new FlatButton(QStringLiteral("✕ EXIT FULL SCREEN [ESC]"),
                                FlatButton::solid(Theme::accent, Theme::mono(9, QFont::Bold)), box);
    exit->setObjectName(QStringLiteral("exitFullWindow"));
    FlatButton::Look look = exit->look();
    look.padding = QMarginsF(8, 4, 8, 4);
    exit->setLook(look);
    exit->adjustSize();
    // A click changes nothing but the controller; its signal leads to syncFullWindow(), which
    // closes the layer with the spring.
    connect(exit, &QAbstractButton::clicked, this, [this] {
        if (m_manager)
            m_manager->setFullscreenID(std::nullopt);
    });
    // Top-trailing corner, kept there as the window resizes.
    class Corner : public QObject
    {
    public:
        // The box is the parent, so the helper is deleted together with the widget it watches.
        Corner(QWidget *box, QWidget *button) : QObject(box), button(button) { box->installEventFilter(this); }
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Resize || e->type() == QEvent::Show) {
                auto *w = static_cast<QWidget *>(o);
                // In a box 1000 wide a button of 180 lands at x = 1000 - 12 - 180 = 808. Raising
                // it afterwards keeps it above the tile.
                button->move(w->width() - 12 - button->width(), 44);
                button->raise();
            }
            // The event is watched, not consumed: the box still needs its own resize to lay out
            // the tile.
            return false;
        }
        QWidget *button;
    };
    new Corner(box, exit);
    return box;
}

void RootView::syncFullWindow(bool animated)
{
    CameraFeed *feed = m_manager ? m_manager->fullscreenFeed() : nullptr;
    const std::optional<QString> id = feed ? std::optional(feed->id()) : std::nullopt;
    // Compares ids, so a feedsChanged that leaves the same feed in full screen does not rebuild
    // the tile.
    if (id == m_shownFullWindow)
        return;
    const bool wasShown = m_shownFullWindow.has_value();
    m_shownFullWindow = id;
    if (!feed) {
        // The exit button and "f" close with the spring; Escape has already
        // taken the layer away at once before the state changed.
        m_fullWindow->dismiss(animated ? fullWindowIn : OverlayLayer::Transition::none());
        return;
    }
    // The spring is for opening from the console. Going from one full-screen feed straight to
    // another finds wasShown true and swaps at once.
    m_fullWindow->present(fullWindowContent(feed), animated && !wasShown ? fullWindowIn : OverlayLayer::Transition::none());
}

void RootView::syncViewers()
{
    const auto &snapshot = m_manager->viewerSnapshot();
    const auto &clip = m_manager->viewerClip();
    // The id of the item on show travels on its widget as a property. A layer that is empty or on
    // its way out gives a null id, so reopening the same snapshot during its fade builds a fresh
    // viewer.
    auto shownId = [](OverlayLayer *l) { return l->isShowing() ? l->content()->property("kestrelId").toUuid() : QUuid(); };
    if (!snapshot) {
        // dismiss() returns early for a layer that is empty or already leaving, so this may run on
        // every change of either viewer.
        m_snapshotViewer->dismiss(fadeScale98);
    } else if (shownId(m_snapshotViewer) != snapshot->id) {
        QWidget *w = m_makeSnapshotViewer ? m_makeSnapshotViewer(*snapshot)
                                          : standIn(QStringLiteral("SNAPSHOT VIEWER"), [this] { m_manager->closeViewer(); },
                                                    int(KeyLayer::viewer));
        w->setProperty("kestrelId", snapshot->id);
        m_snapshotViewer->present(w, fadeScale98);
    }
    if (!clip) {
        m_clipViewer->dismiss(fadeScale98);
    } else if (shownId(m_clipViewer) != clip->id) {
        QWidget *w = m_makeClipViewer ? m_makeClipViewer(*clip)
                                      : standIn(QStringLiteral("CLIP VIEWER"), [this] { m_manager->closeViewer(); },
                                                int(KeyLayer::viewer));
        w->setProperty("kestrelId", clip->id);
        m_clipViewer->present(w, fadeScale98);
    }
}

void RootView::syncContextMenu()
{
    CameraFeed *feed = m_manager->ctxMenuFeed();
    // Both halves must hold to skip the work: the same feed, and a layer that agrees with it. If
    // the menu's feed is unchanged but its layer is no longer showing, the menu is built again.
    if (feed == m_shownMenuFeed && (feed != nullptr) == m_contextMenu->isShowing())
        return;
    m_shownMenuFeed = feed;
    if (!feed) {
        m_contextMenu->dismiss(OverlayLayer::Transition::none());
        return;
    }
    QWidget *w = m_makeContextMenu ? m_makeContextMenu(feed)
                                   : standIn(QStringLiteral("CONTEXT MENU"), [this] { m_manager->setCtxMenuFeed(nullptr); },
                                             int(KeyLayer::contextMenu));
    m_contextMenu->present(w, OverlayLayer::Transition::none());
}

void RootView::syncRename()
{
    CameraFeed *feed = m_manager->renamingFeed();
    // The same double check as for the context menu, so a repeated signal does not replace a
    // rename view in use and lose what was typed there.
    if (feed == m_shownRenameFeed && (feed != nullptr) == m_rename->isShowing())
        return;
    m_shownRenameFeed = feed;
    if (!feed) {
        m_rename->dismiss(fadeScale96);
        return;
    }
    QWidget *w = m_makeRename ? m_makeRename(feed)
                              : standIn(QStringLiteral("RENAME"), [this] { m_manager->setRenamingFeed(nullptr); },
                                        int(KeyLayer::rename));
    m_rename->present(w, fadeScale96);
}

bool RootView::sheetOpen(Sheet sheet) const
{
    switch (sheet) {
    case Sheet::settings: return m_manager->showSettings();
    case Sheet::mission: return m_manager->showMission();
    case Sheet::addCamera: return m_manager->showAddFeed();
    }
    return false;
}

std::optional<RootView::Sheet> RootView::topSheet() const
{
    // One sheet at a time; should two flags be set, the later one asked for
    // waits under the first, as a sheet cannot cover a sheet.
    if (m_shownSheet && sheetOpen(*m_shownSheet))
        return m_shownSheet;
    // Reached when no sheet is on show or its flag was cleared; this order then decides. With the
    // mission sheet open and settings requested, mission stays, and settings follows once mission
    // closes.
    for (Sheet s : {Sheet::settings, Sheet::mission, Sheet::addCamera})
        if (sheetOpen(s))
            return s;
    return std::nullopt;
}

void RootView::syncSheets()
{
    const std::optional<Sheet> top = topSheet();
    if (top) {
        // Going from one sheet to another keeps the dimmer in place; presenting a new one each
        // time would make the darkness fade in again.
        if (!m_dimmer->isShowing())
            m_dimmer->present(new Dimmer, fade);
    } else {
        m_dimmer->dismiss(fade);
    }
    // The flags of waiting sheets can change without altering the top one, and then the sheet on
    // show must not be rebuilt.
    if (top == m_shownSheet && (top.has_value() == m_sheet->isShowing()))
        return;
    m_shownSheet = top;
    if (!top) {
        m_sheet->dismiss(fadeScale98);
        return;
    }
    const Sheet sheet = *top;
    auto close = [this, sheet] {
        switch (sheet) {
        case Sheet::settings: m_manager->setShowSettings(false); break;
        case Sheet::mission: m_manager->setShowMission(false); break;
        case Sheet::addCamera: m_manager->setShowAddFeed(false); break;
        }
    };
    // Indexed by int(sheet), like m_makeSheet, so the names must stay in the order of the Sheet
    // enum.
    static const char *names[] = {"SETTINGS", "MISSION", "ADD CAMERA"};
    QWidget *w = m_makeSheet[int(sheet)] ? m_makeSheet[int(sheet)]()
                                         : standIn(QString::fromLatin1(names[int(sheet)]), close, int(KeyLayer::sheet));
    m_sheet->present(w, fadeScale98);
}

// ---- factories -------------------------------------------------------------

void RootView::setFullWindowTile(FeedView make)
{
    m_makeFullWindow = std::move(make);
    if (m_manager && m_shownFullWindow) {
        // Forgetting the shown id makes the sync see a difference, so an open full window is
        // rebuilt with the new factory, without a transition.
        m_shownFullWindow.reset();
        syncFullWindow(false);
    }
}

void RootView::setSnapshotViewer(SnapshotView make)
{
    m_makeSnapshotViewer = std::move(make);
    if (m_manager && m_snapshotViewer->isShowing()) {
        // Blanking the id on the live widget makes it differ from the snapshot's, which forces
        // syncViewers() to build the viewer again. The clip viewer does the same below.
        m_snapshotViewer->content()->setProperty("kestrelId", QUuid());
        syncViewers();
    }
}

void RootView::setClipViewer(ClipView make)
{
    m_makeClipViewer = std::move(make);
    if (m_manager && m_clipViewer->isShowing()) {
        m_clipViewer->content()->setProperty("kestrelId", QUuid());
        syncViewers();
    }
}

void RootView::setContextMenu(FeedView make)
{
    m_makeContextMenu = std::move(make);
    if (m_manager && m_contextMenu->isShowing()) {
        // No feed is remembered as shown now, so the open menu's feed counts as new and passes the
        // early return.
        m_shownMenuFeed = nullptr;
        syncContextMenu();
    }
}

void RootView::setRename(FeedView make)
{
    m_makeRename = std::move(make);
    if (m_manager && m_rename->isShowing()) {
        m_shownRenameFeed = nullptr;
        syncRename();
    }
}

void RootView::setSheet(Sheet sheet, SheetView make)
{
    m_makeSheet[int(sheet)] = std::move(make);
    // A factory for a sheet that is not on show is just stored; syncSheets() uses it when that
    // sheet next opens.
    if (m_manager && m_shownSheet == sheet) {
        m_shownSheet.reset();
        syncSheets();
    }
}

// ---- events ----------------------------------------------------------------

bool RootView::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees every event of the application, so the cheap type test comes first; false
    // lets an event go on to its receiver.
    if (event->type() != QEvent::Wheel || !m_manager)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    // Wheel events sent to objects that are not widgets, or to widgets of another window, pass
    // untouched.
    if (!widget || widget->window() != window())
        return false;
    auto *wheel = static_cast<QWheelEvent *>(event);
    const bool precise = !wheel->pixelDelta().isNull();
    // Devices that report pixels are used as they are. Otherwise the angle is turned into notches:
    // 120 units make 1.0, and a high-resolution wheel sending 30 gives 0.25.
    const double deltaY = precise ? wheel->pixelDelta().y() : wheel->angleDelta().y() / 120.0;
    const DeviceManager &m = *m_manager;
    const auto factor = wheelZoomFactor(m.hoveredFeedID, m.primaryID(), m.fullscreenID(), deltaY, precise);
    if (!factor)
        return false;
    for (CameraFeed *feed : m.feeds())
        if (feed->id() == *m.hoveredFeedID) {
            // A factor exists only when hoveredFeedID is set, which is why it is dereferenced
            // without a check. Returning true keeps the wheel from also scrolling the widget
            // below.
            feed->zoomBy(*factor);
            wheel->accept();
            return true;
        }
    // The hovered id may name a feed that is no longer in the list; the event then goes on as
    // usual.
    return false;
}

void RootView::mousePressEvent(QMouseEvent *event)
{
    QWindow *handle = window()->windowHandle();
    // A left press that no child has taken drags the window. The handle is null before the native
    // window exists, and startSystemMove() returns false where the platform does not support it;
    // both fall through to the default handling.
    if (event->button() == Qt::LeftButton && handle && handle->startSystemMove()) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}
