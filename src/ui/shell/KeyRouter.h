#pragma once
#include <QKeyCombination>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class QKeyEvent;
class QWidget;

// The layers of the console that own keys, lowest first. A key goes to the
// topmost visible layer that claims it.
enum class KeyLayer { wall, sheet, fullWindow, viewer, rename, contextMenu, firstRun };

// The one place where the main window's keys are decided. Qt treats two
// shortcuts on one key as ambiguous and fires neither, and a deck of shortcuts
// cannot tell that a sheet covers it, so no view installs QShortcuts: each
// layer binds its keys here instead.
//
// How a view takes keys: when it is built, call
//     root->keys().bind(this, KeyLayer::viewer, Qt::Key_Escape, [this] { close(); });
// with `this` as the owner; the binding goes away with the owner. The root
// view says which layers are on screen (setVisible), so a view never checks
// visibility itself.
//
// Rules, in order:
// - only the window's own key presses are routed, auto-repeats are not;
// - while a text field has focus a key without Ctrl, Alt or Meta stays with
//   the field unless its binding was made with `whileTyping` (Escape and
//   Return of a layer whose field it is);
// - the layers are asked from the top down; the first visible one that binds
//   the key acts and the key is consumed;
// - a visible covering layer (first run, sheets) ends the search: nothing
//   under it hears a key.
class KeyRouter final : public QObject
{
    Q_OBJECT
public:
    // Routes the key presses of `window` and its children.
    explicit KeyRouter(QWidget *window, QObject *parent = nullptr);
    ~KeyRouter() override;

    struct Binding
    {
        QPointer<QObject> owner;
        KeyLayer layer;
        QKeyCombination key;
        std::function<void()> action;
        bool whileTyping = false;
    };

    // Binds `key` (with its exact modifiers; the keypad flag is ignored) in
    // `layer`. A layer binds each key once: a second binding of the same key
    // in the same layer is refused with a warning and false.
    bool bind(QObject *owner, KeyLayer layer, QKeyCombination key, std::function<void()> action,
              bool whileTyping = false);
    // Drops every binding of `owner` and of the objects under it.
    void unbind(QObject *owner);

    // Whether the layer is on screen now; the wall is, unless told otherwise.
    void setVisible(KeyLayer layer, std::function<bool()> visible);
    bool isVisible(KeyLayer layer) const;
    // Layers that cover everything under them while visible.
    static bool covers(KeyLayer layer);

    // The layer that acts for `key` now, if any; `typing` is whether a text
    // field has focus.
    std::optional<KeyLayer> owner(QKeyCombination key, bool typing) const;
    // Runs the action of that layer; true when one ran.
    bool dispatch(QKeyCombination key, bool typing);

    // Whether `w` is a field that takes typed text.
    static bool takesText(const QWidget *w);
    // The event's key in the form bindings are made.
    static QKeyCombination combination(const QKeyEvent *event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const Binding *find(KeyLayer layer, QKeyCombination key) const;
    void prune();

    QPointer<QWidget> m_window;
    QList<Binding> m_bindings;
    std::function<bool()> m_visible[int(KeyLayer::firstRun) + 1];
};
