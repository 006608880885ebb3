/*
 * Filters the application's events and hands each key press of one window to at most one binding.
 * eventFilter() brings the key to a standard form and passes it to dispatch(), which asks owner()
 * for the layer that may act and then runs that layer's binding. bind() and the lookups put keys
 * through the same normalised(), so both sides compare equal. Visibility is asked afresh through
 * callbacks at each lookup, and bindings whose owner has died are skipped and later pruned.
 */
#include "ui/shell/KeyRouter.h"
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace {

constexpr Qt::KeyboardModifiers significant = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
constexpr Qt::KeyboardModifiers commandModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// Drops modifiers outside the significant four, such as the keypad flag: keypad 5 and the 5 of the
// top row match the same binding.
QKeyCombination normalised(QKeyCombination key)
{
    Qt::Key k = key.key();
    // Enter on the keypad is Return for every binding.
    if (k == Qt::Key_Enter)
        k = Qt::Key_Return;
    return QKeyCombination(key.keyboardModifiers() & significant, k);
}

} // namespace

KeyRouter::KeyRouter(QWidget *window, QObject *parent) : QObject(parent), m_window(window)
{
    if (qApp)
        qApp->installEventFilter(this);
}

KeyRouter::~KeyRouter()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool KeyRouter::bind(QObject *owner, KeyLayer layer, QKeyCombination key, std::function<void()> action,
                     bool whileTyping)
{
    prune();
    key = normalised(key);
    if (find(layer, key)) {
        qWarning("KeyRouter: key %s is already bound in layer %d", qPrintable(QKeySequence(key).toString()),
                 int(layer));
        return false;
    }
    m_bindings.append({owner, layer, key, std::move(action), whileTyping});
    // Qt clears guarded pointers before it emits destroyed, so prune() already sees this owner as
    // null. The unique connection keeps an owner with several keys from being connected several
    // times.
    if (owner)
        connect(owner, &QObject::destroyed, this, &KeyRouter::prune, Qt::UniqueConnection);
    return true;
}

void KeyRouter::unbind(QObject *owner)
{
    m_bindings.removeIf([owner](const Binding &b) {
        for (const QObject *o = b.owner; o; o = o->parent())
            if (o == owner)
                return true;
        return false;
    });
}

void KeyRouter::prune()
{
    m_bindings.removeIf([](const Binding &b) { return !b.owner; });
}

void KeyRouter::setVisible(KeyLayer layer, std::function<bool()> visible)
{
    m_visible[int(layer)] = std::move(visible);
}

bool KeyRouter::isVisible(KeyLayer layer) const
{
    const auto &f = m_visible[int(layer)];
    if (!f)
        return layer == KeyLayer::wall;
    return f();
}

bool KeyRouter::covers(KeyLayer layer)
{
    return layer == KeyLayer::firstRun || layer == KeyLayer::sheet;
}

const KeyRouter::Binding *KeyRouter::find(KeyLayer layer, QKeyCombination key) const
{
    for (const Binding &b : m_bindings)
        if (b.owner && b.layer == layer && b.key == key)
            return &b;
    return nullptr;
}

// Searches from firstRun down to wall. A visible sheet that does not bind G ends the search, so
// the wall's G stays silent.
std::optional<KeyLayer> KeyRouter::owner(QKeyCombination key, bool typing) const
{
    key = normalised(key);
    const bool plain = !(key.keyboardModifiers() & commandModifiers);
    for (int l = int(KeyLayer::firstRun); l >= int(KeyLayer::wall); --l) {
        const auto layer = KeyLayer(l);
        if (!isVisible(layer))
            continue;
        // Shift does not make a key a command: Shift+G while typing counts as plain. A binding
        // held back this way ends the search, so a lower layer does not get the key instead.
        if (const Binding *b = find(layer, key)) {
            if (typing && plain && !b->whileTyping)
                return std::nullopt;
            return layer;
        }
        if (covers(layer))
            return std::nullopt;
    }
    return std::nullopt;
}

bool KeyRouter::dispatch(QKeyCombination key, bool typing)
{
    const std::optional<KeyLayer> layer = owner(key, typing);
    if (!layer)
        return false;
    const Binding *b = find(*layer, normalised(key));
    // Copied: the action may close the layer and unbind itself.
    const std::function<void()> action = b->action;
    if (action)
        action();
    return true;
}

bool KeyRouter::takesText(const QWidget *w)
{
    if (!w)
        return false;
    if (auto *line = qobject_cast<const QLineEdit *>(w))
        return !line->isReadOnly();
    if (auto *text = qobject_cast<const QTextEdit *>(w))
        return !text->isReadOnly();
    if (auto *plain = qobject_cast<const QPlainTextEdit *>(w))
        return !plain->isReadOnly();
    if (auto *combo = qobject_cast<const QComboBox *>(w))
        return combo->isEditable();
    return qobject_cast<const QAbstractSpinBox *>(w) != nullptr;
}

QKeyCombination KeyRouter::combination(const QKeyEvent *event)
{
    return normalised(QKeyCombination(event->modifiers(), Qt::Key(event->key())));
}

bool KeyRouter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !m_window)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != m_window->window())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->isAutoRepeat() || key->key() == 0 || key->key() == Qt::Key_unknown)
        return false;
    // Asked of the focus widget, not of the watched one: a press that a field ignores is offered
    // to its parents in turn, and there it must still count as typing.
    const bool typing = takesText(QApplication::focusWidget());
    if (!dispatch(combination(key), typing))
        return false;
    key->accept();
    return true;
}
