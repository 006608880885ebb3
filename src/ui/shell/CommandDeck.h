#pragma once
#include "ui/kit/Animation.h"
#include <QObject>
#include <QPointer>

class DeviceManager;
class KeyRouter;

// The console's single-key commands (no modifiers), bound in the wall layer
// of the key router, so they are inert under a sheet or the first run and
// never fire while a text field has focus. Escape is not one of them.
class CommandDeck final : public QObject
{
    Q_OBJECT
public:
    // How the wall moves when its mode or full window changes from the deck;
    // the views that show these states animate with them.
    static constexpr Animation gridMotion = Animation::spring(0.5, 0.85);
    static constexpr Animation fullWindowMotion = Animation::spring(0.42, 0.8);

    CommandDeck(DeviceManager *manager, KeyRouter &keys, QObject *parent = nullptr);

    // What "f" does: full window for the primary feed, or back to the wall
    // whichever feed is full window now.
    static void toggleFullWindow(DeviceManager &manager);

private:
    QPointer<DeviceManager> m_manager;
};
