/*
 * Builds the console window around one RootView. The root is created first and made the central
 * widget; with a manager, the stage, the full-window tile factory and the rail are installed in
 * it, and then the header, menus, sheets and viewers mount themselves on it. Without a manager all
 * of that is skipped and the root stays bare.
 */
#include "ui/shell/MainWindow.h"
#include "core/DeviceManager.h"
#include "ui/panels/MissionCard.h"
#include "ui/panels/TelemetryRail.h"
#include "ui/shell/RootView.h"
#include "ui/wall/FeedCard.h"
#include "ui/wall/FeedStage.h"
#include "ui/screens/AddCameraSheet.h"
#include "links/RendezvousClient.h"
#include "ui/screens/ClipViewer.h"
#include "ui/screens/SnapshotViewer.h"
#include "ui/screens/TimelineStrip.h"
#include "ui/screens/MissionSheet.h"
#include "ui/screens/SettingsSheet.h"
#include "ui/screens/RenameLayer.h"
#include "ui/wall/HeaderBar.h"
#include "ui/wall/TileContextMenu.h"

MainWindow::MainWindow(DeviceManager *manager, QWidget *parent)
    : QMainWindow(parent), m_root(new RootView(manager, this))
{
    setObjectName(mainWindowID);
    setWindowTitle(QStringLiteral("Kestrel"));
    setCentralWidget(m_root);
    setMinimumSize(minimumContentSize);
    resize(defaultSize);
    if (manager) {
        m_root->setStage(new FeedStage(manager));
        // The factory holds the plain manager pointer, so the manager has to be alive whenever it
        // is called.
        m_root->setFullWindowTile([manager](CameraFeed *feed) -> QWidget * {
            return new FeedCard(feed, manager, true, manager->intel());
        });
        auto *rail = new TelemetryRail(manager);
        rail->setMissionPanel(new MissionCard(manager->mission(), manager));
        m_root->setRail(rail);
        HeaderBar::mount(*m_root);
        TileContextMenu::mount(*m_root);
        RenameLayer::mount(*m_root);
        // Guarded, because the sheet's callback may be called after the client is gone; it then
        // yields no code instead of following a dead pointer.
        const QPointer<RendezvousClient> pairing(manager->rendezvous());
        AddCameraSheet::mount(*m_root, AddCameraSheet::Links{
                                           [pairing]() -> std::optional<QString> {
                                               if (!pairing)
                                                   return std::nullopt;
                                               return pairing->pairCode();
                                           },
                                           &RendezvousClient::currentSSID,
                                       });
        TimelineStrip::mount(*m_root);
        SnapshotViewer::mount(*m_root);
        ClipViewer::mount(*m_root);
        SettingsSheet::mount(*m_root);
        MissionSheet::mount(*m_root);
    }
}
