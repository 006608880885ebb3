/*
 * Turns a model's reply text into a Read and judges or formats such texts. read() strips code
 * fences, then tries the stretch from the first '{' to the last '}' as JSON; if that fails, it
 * picks observation, delta and priority out of the text with field(). looksFlagged() picks its
 * values the same way without parsing JSON, so it also works on a broken reply. similar() and
 * noChange() compare wording, and diskText() writes a Read as one record.
 */
#include "intel/AnalystReply.h"
#include "missions/Words.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <cmath>
#include <limits>

namespace {
// A JSON number that is a whole number of the given range; anything else
// counts as a missing key.
template <typename T> std::optional<T> whole(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < double(std::numeric_limits<T>::min()) ||
        d > double(std::numeric_limits<T>::max()))
        return std::nullopt;
    return T(d);
}

// The fallback key also steps in when the main key holds a non-string such as null. An empty
// string counts as found.
std::optional<QString> text(const QJsonObject &obj, const char *key, const char *fallbackKey = nullptr)
{
    if (obj.value(QLatin1String(key)).isString())
        return obj.value(QLatin1String(key)).toString();
    if (fallbackKey && obj.value(QLatin1String(fallbackKey)).isString())
        return obj.value(QLatin1String(fallbackKey)).toString();
    return std::nullopt;
}

// "+7", "-3", "12": a whole decimal number that fits.
std::optional<int> wholeText(const QString &s)
{
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    if (!digits.match(s).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int n = s.toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

// Splits at plain spaces only and keeps punctuation, so "gate," and "gate" are different words;
// repeats count once.
QSet<QString> words(const QString &s)
{
    QSet<QString> out;
    for (const QString &w : s.toLower().split(u' ', Qt::SkipEmptyParts))
        out.insert(w);
    return out;
}
} // namespace

QString AnalystReply::stripped(const QString &content)
{
    QString s = content;
    // The longer fence goes first: removing the bare one before it would leave the word json in
    // the text.
    s.remove(QStringLiteral("```json"));
    s.remove(QStringLiteral("```"));
    return s;
}

AnalystReply::Read AnalystReply::read(const QString &content)
{
    const QString s = stripped(content);
    const qsizetype open = s.indexOf(u'{');
    const qsizetype close = s.lastIndexOf(u'}');
    if (open >= 0 && close > open) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(s.mid(open, close - open + 1).toUtf8(), &error);
        if (error.error == QJsonParseError::NoError && doc.isObject()) {
            const QJsonObject obj = doc.object();
            Read r;
            r.json = true;
            r.observation = text(obj, "observation", "report").value_or(QStringLiteral("No report."));
            r.delta = text(obj, "delta", "changes");
            // A priority that is no whole number, such as "high" or 7.5, gives way to threat, and
            // then to 0.
            r.priority = whole<int>(obj.value(QLatin1String("priority")))
                             .value_or(whole<int>(obj.value(QLatin1String("threat"))).value_or(0));
            const QJsonValue tags = obj.value(QLatin1String("tags"));
            if (tags.isArray()) {
                QStringList list;
                bool allText = true;
                for (const QJsonValue &t : tags.toArray()) {
                    allText = allText && t.isString();
                    list << t.toString().toUpper();
                }
                // One entry that is not text discards the whole list, instead of leaving a blank
                // tag in it.
                if (allText)
                    r.tags = list;
            }
            r.match = obj.value(QLatin1String("match")).isBool() && obj.value(QLatin1String("match")).toBool();
            r.subject = text(obj, "subject").value_or(QString());
            // 40 becomes 12, while -3 and 2.5 both become 0.
            r.countDelta = int(std::clamp<qint64>(whole<qint64>(obj.value(QLatin1String("count_delta"))).value_or(0), 0, 12));
            return r;
        }
    }
    // From here on match, subject, tags and countDelta keep their defaults. Without an observation
    // or report key the whole stripped text becomes the observation.
    Read r;
    r.observation = field(QStringLiteral("observation"), s)
                        .value_or(field(QStringLiteral("report"), s).value_or(s));
    r.delta = field(QStringLiteral("delta"), s);
    if (!r.delta)
        r.delta = field(QStringLiteral("changes"), s);
    // Here threat is asked only when no priority value is found: a priority of 7/10 leaves the
    // field empty even beside a valid threat.
    std::optional<QString> priority = field(QStringLiteral("priority"), s);
    if (!priority)
        priority = field(QStringLiteral("threat"), s);
    if (priority)
        r.priority = wholeText(*priority);
    return r;
}

std::optional<QString> AnalystReply::field(const QString &key, const QString &text)
{
    // The opening quote is optional, so bare numbers are caught too. In "priority": 7, "tags" the
    // capture runs to the next quote, and the trimming below cuts it down to 7.
    const QRegularExpression pattern(u'"' + key + QStringLiteral("\"\\s*:\\s*\"?([^\"\\n}]+)"));
    if (!pattern.isValid())
        return std::nullopt;
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    QString value = m.captured(1);
    auto junk = [](QChar c) { return c == u' ' || c == u'"' || c == u','; };
    qsizetype from = 0, to = value.size();
    while (from < to && junk(value[from]))
        ++from;
    while (to > from && junk(value[to - 1]))
        --to;
    return value.mid(from, to - from);
}

bool AnalystReply::looksFlagged(const QString &text)
{
    static const QRegularExpression matched(QStringLiteral("\"match\"\\s*:\\s*true"));
    if (matched.match(text).hasMatch())
        return true;
    // Quoted counts work as well: "+2" flags the text, while 0, -1 and 2.5 do not.
    const std::optional<QString> count = field(QStringLiteral("count_delta"), text);
    if (!count || count->isEmpty())
        return false;
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    if (!digits.match(*count).hasMatch())
        return false;
    bool ok = false;
    const qint64 n = count->toLongLong(&ok);
    return ok && n > 0;
}

bool AnalystReply::similar(const QString &a, const QString &b)
{
    if (b.isEmpty())
        return false;
    const QSet<QString> x = words(a), y = words(b);
    if (x.isEmpty() || y.isEmpty())
        return false;
    // intersect() changes the set it is called on, so it works on a copy and x.size() stays right
    // below. Four shared words of six pass; three of five give exactly 0.6 and do not.
    const double shared = double(QSet<QString>(x).intersect(y).size());
    return shared / double(std::max(x.size(), y.size())) > 0.6;
}

bool AnalystReply::noChange(const std::optional<QString> &delta)
{
    const QString d = Words::trimBlanks(delta.value_or(QString()));
    const QString upper = d.toUpper();
    // A missing delta counts as no change. The space after NO keeps words such as NORTH from
    // matching.
    return d.isEmpty() || upper == u"NONE" || upper.startsWith(u"NO ") || d == QStringLiteral("कोई बदलाव नहीं।");
}

QString AnalystReply::diskText(const QString &source, const Read &r)
{
    // A full record reads: [gate] P7/10: Van parked ⟨MATCH: van +2⟩ {CAR,GATE}
    QString line = u'[' + source + QStringLiteral("] P") + QString::number(r.priority.value_or(0)) +
                   QStringLiteral("/10: ") + r.observation;
    if (r.match) {
        line += QStringLiteral(" ⟨MATCH: ") + r.subject;
        if (r.countDelta >= 1)
            line += QStringLiteral(" +") + QString::number(r.countDelta);
        line += QStringLiteral("⟩");
    }
    if (!r.tags.isEmpty())
        line += QStringLiteral(" {") + r.tags.join(u',') + u'}';
    return line;
}
