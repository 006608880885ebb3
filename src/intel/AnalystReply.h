#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// Reads one reply of the analyst model, whatever shape it arrives in: a JSON
// object (possibly fenced or wrapped in prose), or broken text from which
// single values are picked out.
class AnalystReply
{
public:
    struct Read
    {
        bool json = false;                 // false: nothing decodable, the values were picked out
        QString observation;               // JSON: "No report." when missing
        std::optional<QString> delta;
        std::optional<int> priority;       // JSON: always set (0 when missing); picked out: only a whole number
        QStringList tags;                  // upper-cased
        bool match = false;
        QString subject;
        int countDelta = 0;                // 0...12
    };

    // Code fences removed anywhere in the text.
    static QString stripped(const QString &content);
    static Read read(const QString &content);

    // The value after "key": in broken JSON, up to the next quote, line break
    // or closing brace, trimmed of spaces, quotes and commas.
    static std::optional<QString> field(const QString &key, const QString &text);
    // The watcher claims a match or a new count: worth a second opinion.
    static bool looksFlagged(const QString &text);
    // More than 0.6 of the larger word set shared.
    static bool similar(const QString &a, const QString &b);
    // The delta says nothing changed.
    static bool noChange(const std::optional<QString> &delta);
    // The daily log's full record of a decoded read.
    static QString diskText(const QString &source, const Read &read);
};
