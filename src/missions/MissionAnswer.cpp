/*
 * Turns the model's free-form reply into a mission configuration. The reply is cut down to its
 * outermost braces and parsed; without a JSON object holding a non-blank name it is refused, while
 * any other bad field falls back to a default. The set of accepted icon names lives here too.
 */
#include "missions/MissionAutoConfig.h"
#include "missions/Words.h"
#include <QJsonDocument>
#include <QJsonObject>

// Apart from the request's coroutines, so a fuzz target can link it.
const QSet<QString> &MissionAutoConfig::icons()
{
    // These are the names offered in systemPrompt() plus "scope", the fallback icon. A name added
    // to the prompt alone would be turned into "scope" by readAnswer.
    static const QSet<QString> names{
        "eye", "figure.walk.arrival", "magnifyingglass", "exclamationmark.shield", "shippingbox", "pawprint",
        "heart.text.square", "chart.bar", "car", "gearshape.2", "gamecontroller", "person.2", "bed.double",
        "fork.knife", "cup.and.saucer", "laptopcomputer", "bicycle", "flame", "drop", "bell", "clock", "lock",
        "door.left.hand.open", "camera", "tv", "book", "cart", "hammer", "leaf", "moon", "scope"};
    return names;
}

std::optional<MissionConfig> MissionAutoConfig::readAnswer(const QString &content)
{
    QString text = content;
    text.remove(QStringLiteral("```json"));
    text.remove(QStringLiteral("```"));
    // Models may wrap the object in chatter, so for "Here you go: {...} Enjoy" only the part from
    // the first brace to the last is parsed. Two separate objects would be taken as one slice and
    // fail to parse.
    const qsizetype open = text.indexOf(u'{');
    const qsizetype close = text.lastIndexOf(u'}');
    if (open < 0 || close < 0 || close < open)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(text.mid(open, close - open + 1).toUtf8());
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject obj = doc.object();
    if (!obj.value("name").isString())
        return std::nullopt;
    const QString name = Words::trimBlanks(obj.value("name").toString());
    if (name.isEmpty())
        return std::nullopt;

    MissionConfig config;
    config.name = Words::leftGraphemes(name, 38);
    const QString readout = obj.value("readout").isString() ? obj.value("readout").toString().toLower() : QString();
    // An unknown or missing readout becomes none, which also makes the label below be ignored, so
    // a label never stands without a readout.
    config.readout = readout == u"count"      ? MissionSpec::Readout::count
                     : readout == u"duration" ? MissionSpec::Readout::duration
                                              : MissionSpec::Readout::none;
    if (obj.value("label").isString()) {
        const QString label = Words::trimBlanks(obj.value("label").toString()).toUpper();
        if (config.readout != MissionSpec::Readout::none && !label.isEmpty())
            config.label = label;
    }
    const QJsonValue icon = obj.value("icon");
    config.icon = icon.isString() && icons().contains(icon.toString()) ? icon.toString() : QStringLiteral("scope");
    config.rule = obj.value("rule").isString() ? obj.value("rule").toString() : QString();
    return config;
}
