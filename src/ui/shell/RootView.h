#pragma once
#include "ui/shell/OnboardingView.h"
#include "ui/shell/OverlayLayer.h"
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class CameraFeed;
class CommandDeck;
class DeviceManager;
class KeyRouter;
class QSplitter;
struct Clip;
struct Snapshot;

// The main window's content: the console's areas and every overlay above
// them, in one fixed order, plus the window's one key router and the wheel
// zoom over the selected camera.
//
// How a view mounts itself: the areas of the split are set once
// (setHeaderBar, setStage, setTimeline, setRail); layers that come and go
// with the controller's state take a factory that builds their content when
// the state opens them (setFullWindowTile, setSnapshotViewer, setClipViewer,
// setContextMenu, setRename, setSheet). The root owns what a factory returns
// and deletes it when the state closes the layer. Until a view is mounted its
// place holds a plain stand-in.
//
// The start-up layer: the first run until it has been completed once
// ("onboarded" in the user defaults), else the boot overlay until its
// sequence has played. The controller is booted when the root first comes on
// screen if "onboarded" is already true; otherwise the first run boots it.
//
// How a view takes keys: through keys() (see KeyRouter.h), in the layer it
// is shown in. The root already binds Escape of the full-window tile and the
// deck's single keys; viewers, the context menu, the rename layer and the
// sheets bind their own Escape/Return when built (stand-ins do it for them
// until then).
class RootView final : public QWidget
{
    Q_OBJECT
public:
    // Layers from bottom to top.
    enum class Layer {
        backdrop,
        split,
        vignette,
        deck,
        bootOverlay,
        dimmer,
        fullWindow,
        snapshotViewer,
        clipViewer,
        rename,
        contextMenu,
        sheet,
        firstRun,
    };
    Q_ENUM(Layer)

    // What decides which layers are on screen.
    struct LayerState
    {
        bool onboarded = true;
        bool bootVisible = false;
        bool fullWindow = false;
        bool anySheet = false;  // settings, mission or add camera
        bool snapshotViewer = false;
        bool clipViewer = false;
        bool contextMenu = false;
        bool rename = false;
    };
    // The layers shown for a state, bottom to top.
    static QList<Layer> visibleLayers(const LayerState &state);
    LayerState layerState() const;

    enum class Sheet { settings, mission, addCamera };
    Q_ENUM(Sheet)

    using FeedView = std::function<QWidget *(CameraFeed *feed)>;
    using SnapshotView = std::function<QWidget *(const Snapshot &snapshot)>;
    using ClipView = std::function<QWidget *(const Clip &clip)>;
    using SheetView = std::function<QWidget *()>;

    // The scroll-wheel zoom: the factor for a vertical delta, or none when
    // the event is not a zoom and goes on to the views. `hovered` is the tile
    // under the pointer; only the primary or full-window tile zooms.
    static std::optional<double> wheelZoomFactor(const std::optional<QString> &hovered,
                                                 const std::optional<QString> &primaryID,
                                                 const std::optional<QString> &fullscreenID, double deltaY,
                                                 bool precise);

    explicit RootView(DeviceManager *manager = nullptr, QWidget *parent = nullptr);
    ~RootView() override;

    DeviceManager *manager() const;
    KeyRouter &keys() const { return *m_keys; }

    // Areas of the split; the root takes ownership and deletes the stand-in.
    void setHeaderBar(QWidget *view);
    void setStage(QWidget *view);
    void setTimeline(QWidget *view);
    void setRail(QWidget *view);
    QWidget *headerBar() const { return m_header; }
    QWidget *stage() const { return m_stage; }
    QWidget *timeline() const { return m_timeline; }
    QWidget *rail() const { return m_rail; }

    // The user-defaults key of the completed first run.
    inline static const QString onboardedKey = QStringLiteral("onboarded");
    bool onboarded() const { return m_onboarded; }
    bool bootVisible() const { return m_bootVisible; }
    // What the start-up layer calls outside itself (controller boot, sounds,
    // live previews); replaceable until the root first comes on screen.
    OnboardingView::Hooks &startupHooks() { return m_hooks; }
    // The live picture of a feed in the first run's cameras page.
    void setFeedPreview(FeedView make) { m_hooks.preview = std::move(make); }
    OnboardingView *onboarding() const;
    class BootOverlay *bootOverlay() const;

    // Layers built from the controller's state. A layer open now is rebuilt
    // with the new factory.
    void setFullWindowTile(FeedView make);
    void setSnapshotViewer(SnapshotView make);
    void setClipViewer(ClipView make);
    void setContextMenu(FeedView make);
    void setRename(FeedView make);
    void setSheet(Sheet sheet, SheetView make);

    OverlayLayer *layer(Layer layer) const;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // A press that no child takes drags the window, so the console can be
    // moved by its background.
    void mousePressEvent(QMouseEvent *event) override;

private:
    void buildSplit();
    void replaceArea(QPointer<QWidget> &slot, QWidget *view);
    void wireController();
    void syncFullWindow(bool animated = true);
    void syncViewers();
    void syncContextMenu();
    void syncRename();
    void syncSheets();
    QWidget *fullWindowContent(CameraFeed *feed);
    QWidget *standIn(const QString &name, std::function<void()> close, int layer);
    bool sheetOpen(Sheet sheet) const;
    std::optional<Sheet> topSheet() const;
    void stackLayers();
    void startUp();
    void bootDone();
    void onboardingDone();

    QPointer<DeviceManager> m_manager;
    KeyRouter *m_keys;
    CommandDeck *m_deck = nullptr;
    QSplitter *m_split = nullptr;
    QSplitter *m_wallSplit = nullptr;
    QWidget *m_leftColumn = nullptr;
    QPointer<QWidget> m_header, m_stage, m_timeline, m_rail;
    QWidget *m_vignette = nullptr;

    bool m_onboarded = true;
    bool m_bootVisible = true;
    bool m_started = false;
    bool m_closing = false;
    OnboardingView::Hooks m_hooks;
    OverlayLayer *m_boot, *m_firstRun;
    OverlayLayer *m_dimmer, *m_fullWindow, *m_snapshotViewer, *m_clipViewer, *m_rename, *m_contextMenu, *m_sheet;
    std::optional<QString> m_shownFullWindow;
    QPointer<CameraFeed> m_shownMenuFeed, m_shownRenameFeed;
    std::optional<Sheet> m_shownSheet;

    FeedView m_makeFullWindow, m_makeContextMenu, m_makeRename;
    SnapshotView m_makeSnapshotViewer;
    ClipView m_makeClipViewer;
    SheetView m_makeSheet[3];
};
