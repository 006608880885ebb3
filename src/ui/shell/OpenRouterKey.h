#pragma once
#include <QString>

class Places;

// The cloud analyst's key file, ~/.config/kestrel/openrouter.key.
namespace OpenRouterKey {

QString path(const Places &places);
// Whether the file holds a key (anything but blanks).
bool present(const Places &places);

enum class Saved { nothing, saved, failed };
// Stores `typed` without surrounding blanks and line breaks, with nothing
// added: atomically, 0600 in the 0700 config folder, replacing an earlier
// key. Blank input writes nothing.
Saved save(const QString &typed, const Places &places);

} // namespace OpenRouterKey
