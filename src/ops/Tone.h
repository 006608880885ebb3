#pragma once
#include <QString>
#include <optional>

// The longer sound cues, stored as files named after their raw value.
enum class Tone { alert, info, boot };

inline QString toneName(Tone t)
{
    switch (t) {
    case Tone::alert: return QStringLiteral("alert");
    case Tone::info: return QStringLiteral("info");
    case Tone::boot: return QStringLiteral("boot");
    }
    return {};
}

inline std::optional<Tone> toneFromName(const QString &raw)
{
    for (Tone t : {Tone::alert, Tone::info, Tone::boot})
        if (toneName(t) == raw)
            return t;
    return std::nullopt;
}
