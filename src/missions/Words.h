#pragma once
#include <QString>
#include <QStringList>

// Word rules for directives written in any script.
namespace Words {
// Pieces between characters that are not a letter, mark or digit, so a
// Devanagari word with its vowel signs stays whole. Empty pieces are dropped.
QStringList split(const QString &text);
// Length in user-perceived characters.
qsizetype graphemes(const QString &text);
// The first n user-perceived characters.
QString leftGraphemes(const QString &text, qsizetype n);
// Trims spaces and tabs only; line breaks stay.
QString trimBlanks(const QString &text);
} // namespace Words
