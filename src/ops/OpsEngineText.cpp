// Reading text in camera frames.
#include "core/DeviceManager.h"
#include "ops/OpsEngine.h"
#include "ops/TextReader.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include <QTextBoundaryFinder>

namespace {
constexpr qint64 ocrSpacingMs = 3000;
constexpr qsizetype maxTextLines = 8;

// User-perceived characters, not code units.
qsizetype graphemes(const QString &s)
{
    // The finder starts at 0 and returns -1 past the end, so each step is one character: "e"
    // followed by a combining accent counts as 1 though it is two code units. An empty string
    // gives 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype n = 0;
    while (finder.toNextBoundary() >= 0)
        ++n;
    return n;
}
} // namespace

// "  EXIT " has four characters once trimmed and is kept with its blanks, while "\tA1 " has two
// and is dropped.
QStringList OpsEngine::keptTextLines(const QStringList &read)
{
    QStringList kept;
    for (const QString &line : read) {
        qsizetype start = 0, end = line.size();
        while (start < end && (line[start] == ' ' || line[start] == '\t'))
            ++start;
        while (end > start && (line[end - 1] == ' ' || line[end - 1] == '\t'))
            --end;
        if (graphemes(line.mid(start, end - start)) > 2)
            kept << line;
    }
    return kept;
}

bool OpsEngine::textReadRunning() const { return reader && reader->busy(); }

void OpsEngine::scanText(const QImage &frame)
{
    if (!ocrOn)
        return;
    const qint64 now = platform.clock->steadyMs();
    // The gap must be longer than the spacing: at exactly 3000 ms the frame is still skipped.
    if (platform.clock->msSince(lastOCRMs) <= ocrSpacingMs)
        return;
    if (!reader)
        reader = std::make_shared<TextReader>();
    // One read at a time; a refused request leaves the spacing where it was.
    const QPointer<OpsEngine> self(this);
    if (!reader->read(frame, this, [self](const QStringList &lines) {
            if (self)
                self->textRead(lines);
        }))
        return;
    lastOCRMs = now;
}

// An empty result leaves the last text on show, and a repeat of the same lines is not logged
// again. Up to eight lines are kept, and the first three go into the log.
void OpsEngine::textRead(const QStringList &read)
{
    const QStringList lines = keptTextLines(read).mid(0, maxTextLines);
    if (lines.isEmpty() || lines == textLines)
        return;
    textLines = lines;
    emit detectedTextChanged();
    if (manager)
        manager->post(QStringLiteral("TEXT READ — ") + lines.mid(0, 3).join(QStringLiteral(" · ")),
                      LogEntry::Level::info);
}
