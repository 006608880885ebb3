#pragma once
#include <utility>

// Setter core of a published field: assigns and tells whether the value
// changed, so the caller emits only on a real change.
template <typename T, typename U>
bool assignChanged(T &field, U &&value)
{
    if (field == value)
        return false;
    field = std::forward<U>(value);
    return true;
}

#include "platform/Defaults.h"

// A switch kept in the user defaults: stored on every assignment, announced
// (true returned) only when it changed.
inline bool storeSwitch(Defaults *defaults, const QString &key, bool &field, bool value)
{
    if (defaults)
        defaults->set(key, value);
    return assignChanged(field, value);
}
