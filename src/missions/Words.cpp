/*
 * Text helpers that work on whole characters as a reader sees them, so that accented letters,
 * Indic scripts and emoji are split, counted and cut correctly.
 */
#include "missions/Words.h"
#include <QTextBoundaryFinder>

namespace {
// Combining marks count as part of a word; otherwise the vowel signs in Hindi words would break
// them apart.
bool partOfWord(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}
} // namespace

QStringList Words::split(const QString &text)
{
    QStringList out;
    QString word;
    // UCS-4 gives whole code points, so a letter stored as a surrogate pair is classified once.
    for (char32_t c : text.toUcs4()) {
        if (partOfWord(c)) {
            word += QString::fromUcs4(&c, 1);
        } else if (!word.isEmpty()) {
            out.append(word);
            word.clear();
        }
    }
    if (!word.isEmpty())
        out.append(word);
    return out;
}

qsizetype Words::graphemes(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    // The finder returns -1 past the end, which also makes empty text count as 0.
    while (finder.toNextBoundary() > 0)
        ++n;
    return n;
}

QString Words::leftGraphemes(const QString &text, qsizetype n)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype next = finder.toNextBoundary();
        // Text with fewer than n graphemes is returned whole.
        if (next < 0)
            return text;
        end = next;
    }
    return text.left(end);
}

QString Words::trimBlanks(const QString &text)
{
    // Strips spaces and tabs only; line breaks stay, unlike with QString::trimmed.
    qsizetype start = 0, end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start);
}
