#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// The chat's text work that needs no controller: what of today's log goes
// with a question, and which saved frames an answer cites.
class ChatText
{
public:
    // Today's log lines worth sending: those naming an activity, motion or
    // the AI, the newest `keep` of them in file order, joined by line feeds.
    // Nothing when the bytes are not UTF-8.
    static std::optional<QString> keptLog(const QByteArray &log, int keep = 900);

    struct Cited
    {
        QString text;            // the answer without its evidence line
        QList<int> frames;       // library positions from 0, at most 4
    };
    // The first "EVIDENCE: E1, E3" line of an answer, against a library of
    // `librarySize` frames numbered from 1.
    static Cited evidence(const QString &answer, qsizetype librarySize);
};
