#pragma once
#include "platform/AudioClip.h"
#include <QByteArray>
#include <optional>

// An MP3 file held in memory, decoded with FFmpeg to the mixer's format.
// Only the MP3 reader looks at the bytes. Nothing when they hold no decodable
// audio or more than maxSeconds of it.
std::optional<AudioClip> decodeMp3(const QByteArray &bytes, double maxSeconds = 600.0);
