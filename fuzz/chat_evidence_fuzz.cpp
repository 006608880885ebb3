// An answer's evidence line never cites a frame outside the library, twice,
// or more than four; the log filter keeps only marked lines.
#include "Check.h"
#include "missions/ChatText.h"
#include <QByteArray>
#include <QSet>
#include <cstdint>
#include <cstdlib>

// Takes a library size from the first input byte, then gives the rest to the evidence parser as
// decoded text and to the log filter as raw bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype library = data[0] % 48;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QString answer = QString::fromUtf8(bytes);
    const ChatText::Cited cited = ChatText::evidence(answer, library);
    check(cited.frames.size() <= 4);
    check(QSet<int>(cited.frames.begin(), cited.frames.end()).size() == cited.frames.size());
    // A first byte of 48 makes the library 0, where no index can pass, so nothing may be cited.
    for (int f : cited.frames)
        check(f >= 0 && f < library);
    check(cited.text.isEmpty() == answer.isEmpty());

    const std::optional<QString> kept = ChatText::keptLog(bytes, 3);
    // Malformed UTF-8 must give no value at all, while valid bytes with nothing kept may give an
    // empty string.
    check(kept.has_value() == bytes.isValidUtf8());
    // Splitting an empty string yields one empty line, which would fail the marker check.
    if (kept && !kept->isEmpty()) {
        const QStringList lines = kept->split(u'\n');
        check(lines.size() <= 3);
        for (const QString &l : lines)
            check(l.contains(QStringLiteral("[ACTIVITY]")) || l.contains(QStringLiteral("MOTION")) ||
                  l.contains(QStringLiteral("AI ")));
    }
    return 0;
}
