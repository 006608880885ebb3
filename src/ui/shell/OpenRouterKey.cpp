/*
 * Reads and writes the key file; both directions trim, so blanks never count as a key, and a save
 * tells blank input apart from a write that failed.
 */
#include "ui/shell/OpenRouterKey.h"
#include "ops/Vault.h"
#include "platform/Places.h"
#include "platform/SmallFile.h"

namespace OpenRouterKey {

QString path(const Places &places)
{
    return places.configFile(QStringLiteral("openrouter.key"));
}

bool present(const Places &places)
{
    const auto bytes = readSmallFile(path(places));
    return bytes && !QString::fromUtf8(*bytes).trimmed().isEmpty();
}

Saved save(const QString &typed, const Places &places)
{
    const QString key = typed.trimmed();
    if (key.isEmpty())
        return Saved::nothing;
    return Vault::writeSecret(path(places), key.toUtf8()) ? Saved::saved : Saved::failed;
}

} // namespace OpenRouterKey
