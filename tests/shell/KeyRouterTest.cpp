/*
 * Checks how a key press finds the one action it should run among stacked layers. The topmost
 * visible layer that binds the key acts; an open sheet or first run also stops wall keys it does
 * not bind, while a viewer or full window lets them through. Typing in a text field is a second
 * filter, handed to dispatch as a flag in the table and taken from the real focus in the last
 * test. Actions log their names to one list, so both who acted and how often can be compared.
 */
#include "ui/shell/KeyRouter.h"
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMap>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// A router over a bare window, with every layer's usual keys bound and each
// layer's visibility set by the test.
struct Console
{
    // Order matters: the router is given the window's address, so the window is built first and
    // destroyed after it, and the owner goes before the router that holds its bindings.
    QWidget window;
    KeyRouter router{&window};
    QObject owner;
    QSet<KeyLayer> open;
    QStringList acted;

    Console()
    {
        // Relies on firstRun being the last layer; one added after it would get no visibility test
        // here. The wall gets none either and still acts when nothing is open.
        for (int l = 0; l <= int(KeyLayer::firstRun); ++l) {
            const auto layer = KeyLayer(l);
            if (layer != KeyLayer::wall)
                router.setVisible(layer, [this, layer] { return open.contains(layer); });
        }
        // The returned action holds its own copy of the name, so it stays valid after the
        // constructor, and log itself, are gone.
        auto log = [this](QString who) { return [this, who] { acted << who; }; };
        router.bind(&owner, KeyLayer::wall, Qt::Key_Space, log("arm"));
        router.bind(&owner, KeyLayer::wall, Qt::Key_F, log("full"));
        router.bind(&owner, KeyLayer::wall, Qt::Key_S, log("timeline save"));
        router.bind(&owner, KeyLayer::wall, Qt::Key_A, log("analyse"));
        router.bind(&owner, KeyLayer::wall, Qt::Key_3, log("camera 3"));
        router.bind(&owner, KeyLayer::wall, Qt::CTRL | Qt::Key_Comma, log("settings"));
        router.bind(&owner, KeyLayer::sheet, Qt::Key_Escape, log("close sheet"));
        router.bind(&owner, KeyLayer::fullWindow, Qt::Key_Escape, log("leave full window"));
        router.bind(&owner, KeyLayer::viewer, Qt::Key_Escape, log("close viewer"));
        // The final true lets a binding act while a text field has the focus. Without it Escape
        // and Return would be withheld just when a name is being typed, as the viewer's Escape is
        // in the table below.
        router.bind(&owner, KeyLayer::rename, Qt::Key_Escape, log("cancel rename"), true);
        router.bind(&owner, KeyLayer::rename, Qt::Key_Return, log("commit rename"), true);
        router.bind(&owner, KeyLayer::contextMenu, Qt::Key_Escape, log("close menu"));
        router.bind(&owner, KeyLayer::firstRun, Qt::Key_Return, log("continue"));
    }
};

} // namespace

TEST(KeyRouter, TopmostVisibleClaimingLayerActsAndCoversSilenceWhatIsUnder)
{
    using L = KeyLayer;
    // Each row is a key, the open layers, the typing flag and who should act. With the first run
    // over a sheet, Escape reaches nobody: the first run does not bind it, yet it hides the sheet
    // that does. Ctrl+Comma acts while typing although it was bound without the extra flag.
    const struct
    {
        const char *name;
        QKeyCombination key;
        QSet<KeyLayer> open;
        bool typing;
        const char *who; // "" for nobody
    } cases[] = {
        {"space on the wall", Qt::Key_Space, {}, false, "arm"},
        {"space under a sheet", Qt::Key_Space, {L::sheet}, false, ""},
        {"space under the first run", Qt::Key_Space, {L::firstRun}, false, ""},
        {"r-like deck key under first run and sheet", Qt::Key_F, {L::firstRun, L::sheet}, false, ""},
        {"f over a full window", Qt::Key_F, {L::fullWindow}, false, "full"},
        {"f over a viewer", Qt::Key_F, {L::viewer}, false, "full"},
        {"space while typing", Qt::Key_Space, {}, true, ""},
        {"digit while typing", Qt::Key_3, {}, true, ""},
        {"digit", Qt::Key_3, {}, false, "camera 3"},
        {"shifted letter is another key", Qt::SHIFT | Qt::Key_F, {}, false, ""},
        {"ctrl shortcut while typing", Qt::CTRL | Qt::Key_Comma, {}, true, "settings"},
        {"S to the timeline", Qt::Key_S, {}, false, "timeline save"},
        {"A to the deck", Qt::Key_A, {}, false, "analyse"},
        {"esc with nothing open", Qt::Key_Escape, {}, false, ""},
        {"esc closes only the menu", Qt::Key_Escape, {L::contextMenu, L::viewer, L::fullWindow}, false, "close menu"},
        {"esc closes the viewer over the full window", Qt::Key_Escape, {L::viewer, L::fullWindow}, false, "close viewer"},
        {"esc closes the rename over the viewer", Qt::Key_Escape, {L::rename, L::viewer}, false, "cancel rename"},
        {"esc closes the full window over a sheet", Qt::Key_Escape, {L::fullWindow, L::sheet}, false, "leave full window"},
        {"esc closes the sheet", Qt::Key_Escape, {L::sheet}, false, "close sheet"},
        {"esc under first run", Qt::Key_Escape, {L::firstRun, L::sheet}, false, ""},
        {"rename's esc while typing its name", Qt::Key_Escape, {L::rename}, true, "cancel rename"},
        {"rename's return while typing", Qt::Key_Return, {L::rename}, true, "commit rename"},
        {"keypad enter is return", Qt::Key_Enter, {L::rename}, true, "commit rename"},
        {"viewer's esc waits for the text field", Qt::Key_Escape, {L::viewer}, true, ""},
        {"return continues the first run", Qt::Key_Return, {L::firstRun}, false, "continue"},
        {"return in the first run's key field", Qt::Key_Return, {L::firstRun}, true, ""},
    };
    for (const auto &c : cases) {
        // A new console for each row keeps the log and the open layers of one case out of the
        // next.
        Console console;
        console.open = c.open;
        // The result must be true exactly when somebody acted, so a caller can tell a used key
        // from one to pass on.
        EXPECT_EQ(console.router.dispatch(c.key, c.typing), *c.who != 0) << c.name;
        EXPECT_EQ(console.acted, *c.who ? QStringList{c.who} : QStringList{}) << c.name;
    }
}

TEST(KeyRouter, OneBindingPerKeyAndLayerAndBindingsDieWithTheirOwner)
{
    Console console;
    int second = 0;
    QObject button;
    // ANALYZE NOW must share the deck's action, not add a second "a".
    EXPECT_FALSE(console.router.bind(&button, KeyLayer::wall, Qt::Key_A, [&] { ++second; }));
    // The refused binding must leave the first one working, not replace it or run beside it.
    console.router.dispatch(Qt::Key_A, false);
    EXPECT_EQ(console.acted, QStringList{"analyse"});
    EXPECT_EQ(second, 0);

    // The same key in another layer is fine; gone with its owner.
    {
        QObject viewer;
        int deletes = 0;
        console.open = {KeyLayer::viewer};
        EXPECT_TRUE(console.router.bind(&viewer, KeyLayer::viewer, Qt::Key_Space, [&] { ++deletes; }));
        console.router.dispatch(Qt::Key_Space, false);
        EXPECT_EQ(deletes, 1);
    }
    // The viewer layer is still open here; only the owner has died. The space falls through to the
    // wall because the binding itself is gone.
    console.router.dispatch(Qt::Key_Space, false);
    EXPECT_EQ(console.acted.last(), "arm");
}

TEST(KeyRouter, RealKeyPressesOfTheWindowAreRoutedOnceAndTextFieldsKeepTheirLetters)
{
    Console console;
    auto *field = new QLineEdit(&console.window);
    auto *other = new QWidget(&console.window);
    other->setFocusPolicy(Qt::StrongFocus);
    console.window.show();
    console.window.activateWindow();
    // Focus, and with it the typing rule, works only in the active window, so the test stops if
    // activation fails.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&console.window));

    other->setFocus();
    QTest::keyClick(other, Qt::Key_Space);
    QTest::keyClick(other, Qt::Key_S);
    // Qt passes an unaccepted key press on from the child to its parent; the exact list shows that
    // each press still acts once.
    EXPECT_EQ(console.acted, (QStringList{"arm", "timeline save"}));

    field->setFocus();
    // Each of these four characters is also a wall command, so one slipping past the field would
    // lengthen the log.
    QTest::keyClicks(field, "fs 3");
    EXPECT_EQ(field->text(), "fs 3");
    EXPECT_EQ(console.acted.size(), 2);
    QTest::keyClick(field, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(console.acted.last(), "settings");

    // A held key repeats in the field but never toggles a command twice.
    other->setFocus();
    // The last argument marks the event as an auto-repeat, which keyClick does not produce.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", true);
    QApplication::sendEvent(other, &repeat);
    // Three entries: arm, timeline save and settings. The repeat added no second arm.
    EXPECT_EQ(console.acted.size(), 3);
}
