#include "platform/SpeechSynth.h"
#include <QMutex>
#include <espeak-ng/speak_lib.h>
#include <vector>

namespace {
// espeak-ng keeps one global synthesizer: every use goes through this lock.
QMutex &espeakLock()
{
    static QMutex lock;
    return lock;
}

int collect(short *wav, int count, espeak_EVENT *events)
{
    if (wav && count > 0 && events)
        static_cast<std::vector<short> *>(events->user_data)->insert(
            static_cast<std::vector<short> *>(events->user_data)->end(), wav, wav + count);
    return 0;
}
} // namespace

QString EspeakSynth::languageFor(const QString &line)
{
    for (QChar c : line)
        if (c.unicode() >= 0x0900 && c.unicode() <= 0x097F)
            return QStringLiteral("hi");
    return QStringLiteral("en");
}

std::optional<AudioClip> EspeakSynth::render(const QString &line)
{
    if (line.trimmed().isEmpty())
        return std::nullopt;
    QMutexLocker guard(&espeakLock());
    static int rate = 0;
    if (rate <= 0) {
        rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (rate <= 0)
            return std::nullopt;
        espeak_SetSynthCallback(collect);
    }
    const QByteArray language = languageFor(line).toLatin1();
    espeak_VOICE wanted{};
    wanted.languages = language.constData();
    if (espeak_SetVoiceByProperties(&wanted) != EE_OK)
        return std::nullopt;
    std::vector<short> pcm;
    const QByteArray text = line.toUtf8();
    if (espeak_Synth(text.constData(), size_t(text.size()) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &pcm)
            != EE_OK
        || pcm.empty())
        return std::nullopt;
    std::vector<float> mono(pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i)
        mono[i] = pcm[i] / 32768.0f;
    return AudioClip::resampled(mono.data(), qsizetype(mono.size()), rate);
}
