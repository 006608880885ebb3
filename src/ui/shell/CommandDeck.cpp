/*
 * Binds single keys in the router's wall layer to calls on the device manager. The constructor
 * does all the wiring; afterwards a key press runs its stored handler, which reads the manager's
 * current state at that moment and flips or sets it.
 */
#include "ui/shell/CommandDeck.h"
#include "core/DeviceManager.h"
#include "ui/shell/KeyRouter.h"

CommandDeck::CommandDeck(DeviceManager *manager, KeyRouter &keys, QObject *parent)
    : QObject(parent), m_manager(manager)
{
    // Wraps each action in a check of the guarded pointer, so a key pressed after the manager is
    // destroyed does nothing.
    auto on = [this](auto call) {
        return [this, call] {
            if (m_manager)
                call(*m_manager);
        };
    };
    // Keys count from 1 and feeds from 0: key 3 selects index 2.
    for (int n = 1; n <= 9; ++n)
        keys.bind(this, KeyLayer::wall, Qt::Key(Qt::Key_0 + n), on([n](DeviceManager &m) { m.selectFeedByIndex(n - 1); }));
    keys.bind(this, KeyLayer::wall, Qt::Key_G, on([](DeviceManager &m) { m.setGridMode(!m.gridMode()); }));
    keys.bind(this, KeyLayer::wall, Qt::Key_Space, on([](DeviceManager &m) { m.toggleArmed(); }));
    keys.bind(this, KeyLayer::wall, Qt::Key_R, on([](DeviceManager &m) { m.toggleRecording(); }));
    keys.bind(this, KeyLayer::wall, Qt::Key_A, on([](DeviceManager &m) {
        m.requestAnalysis(QStringLiteral("OPERATOR"), nullptr, true, true);
    }));
    keys.bind(this, KeyLayer::wall, Qt::Key_M, on([](DeviceManager &m) { m.setSirenOn(!m.sirenOn()); }));
    keys.bind(this, KeyLayer::wall, Qt::Key_F, on([](DeviceManager &m) { toggleFullWindow(m); }));
}

void CommandDeck::toggleFullWindow(DeviceManager &manager)
{
    // Leaving comes first and does not consult the primary feed, so it works even when there is
    // none. Entering without a primary feed changes nothing.
    if (manager.fullscreenID()) {
        manager.setFullscreenID(std::nullopt);
        return;
    }
    if (CameraFeed *primary = manager.primary())
        manager.setFullscreenID(primary->id());
}
