/*
 * Picks the log lines that travel with a question, and reads the frame citations out of an answer.
 * Both functions are static, keep no state and depend only on their arguments; the compiled
 * patterns are shared between calls and not changed.
 */
#include "missions/ChatText.h"
#include <QRegularExpression>

std::optional<QString> ChatText::keptLog(const QByteArray &log, int keep)
{
    if (!log.isValidUtf8())
        return std::nullopt;
    // From the end backwards: only the newest lines are wanted, so a long
    // day's log is not walked line by line from its start.
    QList<QByteArrayView> kept;
    qsizetype end = log.size();
    while (end > 0 && kept.size() < keep) {
        // A final line feed gives an empty last line, which is skipped. For "a\nb\n" the ranges
        // looked at are 4 to 4, 2 to 3 and 0 to 1.
        const qsizetype nl = log.lastIndexOf('\n', end - 1);
        const qsizetype start = nl + 1;
        const QByteArrayView line(log.constData() + start, end - start);
        if (!line.isEmpty() &&
            (line.contains("[ACTIVITY]") || line.contains("MOTION") || line.contains("AI ")))
            kept.append(line);
        end = nl < 0 ? 0 : nl;
    }
    QByteArray joined;
    qsizetype size = 0;
    for (const QByteArrayView &line : kept)
        size += line.size() + 1;
    joined.reserve(size);
    for (qsizetype i = kept.size() - 1; i >= 0; --i) {
        joined.append(kept[i]);
        if (i > 0)
            joined.append('\n');
    }
    return QString::fromUtf8(joined);
}

ChatText::Cited ChatText::evidence(const QString &answer, qsizetype librarySize)
{
    static const QRegularExpression line(QStringLiteral("(?im)^[\\s>*-]*EVIDENCE:\\s*([0-9Ee,\\s]+?)\\s*$"));
    static const QRegularExpression number(QStringLiteral("[0-9]+"));
    const QRegularExpressionMatch m = line.match(answer);
    if (!m.hasMatch())
        return {answer, {}};
    Cited out;
    QRegularExpressionMatchIterator it = number.globalMatch(m.captured(1));
    while (it.hasNext() && out.frames.size() < 4) {
        bool ok = false;
        const qint64 n = it.next().captured(0).toLongLong(&ok);
        // Frames are numbered from 1 but stored from 0, so "E1, E3, E3, E9" against 5 frames gives
        // 0 and 2: the repeat and the 9 are skipped without using up a place.
        if (!ok || n < 1 || n > librarySize || out.frames.contains(int(n - 1)))
            continue;
        out.frames.append(int(n - 1));
    }
    QString rest = answer;
    rest.remove(m.capturedStart(0), m.capturedLength(0));
    rest = rest.trimmed();
    // An answer that was nothing but its evidence line keeps its full text, so the message is not
    // blank.
    out.text = rest.isEmpty() ? answer : rest;
    return out;
}
