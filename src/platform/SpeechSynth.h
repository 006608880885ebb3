#pragma once
#include "platform/AudioClip.h"
#include <QString>
#include <optional>

// The system voice: text to speech rendered to samples.
class SpeechSynth
{
public:
    virtual ~SpeechSynth() = default;
    // Safe to call from any thread; nothing when the line cannot be rendered.
    virtual std::optional<AudioClip> render(const QString &line) = 0;
};

// libespeak-ng. It has no Indian-English voice: a line written in Devanagari
// is spoken with the Hindi voice, any other line with the English one.
class EspeakSynth final : public SpeechSynth
{
public:
    std::optional<AudioClip> render(const QString &line) override;
    // "hi" or "en".
    static QString languageFor(const QString &line);
};
