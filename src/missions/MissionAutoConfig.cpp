/*
 * Builds a mission configuration from the operator's directive, by cloud model or by keywords.
 * derive trims the text and, when there is a key, has ask send one request whose reply goes
 * through readAnswer; with no key or no usable answer it falls back to heuristic, which works
 * locally. The tables at the top serve the heuristic alone and hold lower-case phrases, because
 * the directive is lower-cased before it is compared.
 */
#include "missions/MissionAutoConfig.h"
#include "intel/ChatCompletions.h"
#include "missions/Words.h"
#include <algorithm>

namespace {
// One row of the heuristic: if any keyword occurs in the directive, the row supplies the title and
// icon, and the label when there is a readout.
struct Topic
{
    QStringList keywords;
    const char *name;
    const char *icon;
    const char *label;
};

const QList<Topic> &topics()
{
    // Order matters, since the first row that matches wins. "count how many cars enter the gate"
    // is titled Entries, not Vehicles, because "gate" stands in an earlier row than "car".
    // Keywords match as parts of words, so "car" also covers "cars".
    static const QList<Topic> rows{
        {{"joystick", "video game", "video games", "gaming", "game controller", "console", "playstation", "xbox"},
         "Gaming Time", "gamecontroller", "PLAY TIME"},
        {{"laptop", "computer", "desk", "working", "study", "homework"}, "Screen Time", "laptopcomputer", "SCREEN TIME"},
        {{"sleep", "sleeping", "bed", "nap"}, "Sleep Watch", "bed.double", "SLEEP"},
        {{"eat", "eating", "meal", "food"}, "Meals", "fork.knife", "MEAL TIME"},
        {{"umbrella", "package", "parcel", "bag", "helmet", "toolbox"}, "Item Spotter", "magnifyingglass", "SPOTTED"},
        {{"door", "entry", "entrance", "threshold", "gate"}, "Entries", "door.left.hand.open", "ENTRIES"},
        {{"car", "vehicle", "bike", "scooter"}, "Vehicles", "car", "VEHICLES"},
        {{"dog", "cat", "pet", "animal"}, "Pet Watch", "pawprint", "SIGHTINGS"},
        {{"intruder", "stranger", "burglar", "trespass"}, "Intruder Watch", "exclamationmark.shield", "INTRUSIONS"},
        {{"phone", "mobile", "scrolling"}, "Phone Use", "clock", "PHONE TIME"},
    };
    return rows;
}

// Tested before countPhrases, so a directive that fits both is timed: "count how many minutes he
// reads" contains "count" and "how many", yet "minutes" makes it a duration.
const QStringList durationPhrases{"how long", "duration", "for how long", "time spent", "minutes", "hours",
                                  "kitna time", "how much time"};
const QStringList countPhrases{"count", "how many", "number of", "tally", "footfall"};

const QSet<QString> &stopWords()
{
    // Used only when no topic matches and a title has to be made from the directive's own words.
    // The entries must be lower case to match.
    static const QSet<QString> words{
        "track", "watch", "check", "tell", QStringLiteral("报告"), "report", "look", "find", "detect", "count",
        "someone", "somebody", "anyone", "person", "people", "there", "their", "them", "they", "that", "this",
        "with", "from", "into", "when", "where", "while", "what", "which", "have", "here", "been", "does",
        "doing", "long", "much", "many", "will", "should", "would", "found", "using", "plays", "play", "and",
        "for", "how", "the", "is", "if", "he", "she", "it", "in", "on", "at", "of", "to", "a"};
    return words;
}

const QString durationRule = QStringLiteral("The timer runs while the activity is visibly happening and stops when it is not.");
const QString countRule = QStringLiteral("One count each time it newly happens.");

// A plain case-sensitive substring test; the caller lower-cases the text first. An empty text
// matches none of the phrases used here.
bool containsAny(const QString &text, const QStringList &phrases)
{
    return std::any_of(phrases.cbegin(), phrases.cend(), [&](const QString &p) { return text.contains(p); });
}

QString capitalised(const QString &word)
{
    // Takes a whole grapheme, which can be several code units. The rest is cut by the length of
    // the original, not of its upper-case form, because that can be longer: "ß" becomes "SS".
    const QString first = Words::leftGraphemes(word, 1);
    return first.toUpper() + word.mid(first.size());
}
} // namespace

const QString &MissionAutoConfig::systemPrompt()
{
    // The keys and readout words asked for here are the ones readAnswer looks up, so change both
    // together. The icon names must also be in icons(), or the model's choice is replaced by
    // "scope".
    static const QString text = QString::fromUtf8(R"prompt(You turn a surveillance watch directive into UI configuration. Reply with ONLY strict JSON, no markdown fences:
{"name": "2-4 word title for this watch, in Title Case. Name the SUBJECT, not the action. No quotes, no trailing punctuation",
 "icon": "one SF Symbol name that fits, chosen from: eye, figure.walk.arrival, magnifyingglass, exclamationmark.shield, shippingbox, pawprint, heart.text.square, chart.bar, car, gearshape.2, gamecontroller, person.2, bed.double, fork.knife, cup.and.saucer, laptopcomputer, bicycle, flame, drop, bell, clock, lock, door.left.hand.open, camera, tv, book, cart, hammer, leaf, moon",
 "readout": "count | duration | none",
 "label": "SHORT UPPER-CASE LABEL for the readout, e.g. ENTRIES or PLAY TIME. Empty string when readout is none",
 "rule": "one sentence saying what makes exactly one countable event, or what starts and stops the timer. Empty string when readout is none"}

Choose "count" when the directive asks how MANY of something (counting people, packages, cars, sightings). Choose "duration" when it asks how LONG something goes on (how long someone plays, sits, sleeps, works, is present). Choose "none" when it just asks to be told what is happening.)prompt");
    return text;
}

// Settles the readout and rule first, then title and icon from the first matching topic, else from
// the directive's words. "Watch the red balloon near the window" fits no topic; "watch" and "the"
// are dropped, and the title is "Red Balloon Near" with no readout and no label.
MissionConfig MissionAutoConfig::heuristic(const QString &directive)
{
    using R = MissionSpec::Readout;
    const QString text = directive.toLower();
    MissionConfig config;
    if (containsAny(text, durationPhrases)) {
        config.readout = R::duration;
        config.rule = durationRule;
    } else if (containsAny(text, countPhrases)) {
        config.readout = R::count;
        config.rule = countRule;
    }
    for (const Topic &topic : topics()) {
        if (!containsAny(text, topic.keywords))
            continue;
        config.name = QString::fromUtf8(topic.name);
        config.icon = QString::fromUtf8(topic.icon);
        if (config.readout != R::none)
            config.label = QString::fromUtf8(topic.label);
        return config;
    }
    QStringList kept;
    for (const QString &word : Words::split(text)) {
        if (Words::graphemes(word) < 3 || stopWords().contains(word) || kept.contains(word))
            continue;
        kept.append(word);
        if (kept.size() == 3)
            break;
    }
    // Capitalised only after the loop, because the check for repeats compares lower-case words.
    for (QString &word : kept)
        word = capitalised(word);
    config.name = kept.isEmpty() ? QStringLiteral("Custom Watch") : kept.join(u' ');
    config.icon = QStringLiteral("scope");
    if (config.readout == R::duration)
        config.label = QStringLiteral("TIME");
    else if (config.readout == R::count)
        config.label = QStringLiteral("COUNT");
    return config;
}

QCoro::Task<std::optional<MissionConfig>> MissionAutoConfig::ask(const QString &directiveRef, const QString &keyRef,
                                                                 const QString &modelRef, const ChatCompletions &cloud)
{
    ChatRequest request;
    request.model = modelRef;
    request.key = keyRef;
    // Enough for one short JSON object. A reply cut off before its closing brace is refused by
    // readAnswer, and derive then uses the heuristic.
    request.maxTokens = 260;
    request.temperature = 0.2;
    request.timeoutSeconds = timeoutSeconds;
    request.messages = {ChatCompletions::message(QStringLiteral("system"), systemPrompt()),
                        ChatCompletions::message(QStringLiteral("user"), QStringLiteral("Watch directive:\n") + directiveRef)};
    // The reference parameters are all read before the wait below and not touched after it, so
    // they need not outlive the first suspension. The request is a local and stays in the
    // coroutine's frame until the reply is in.
    auto pending = cloud.send(request);
    const ChatReply reply = co_await pending;
    if (reply.status != 200 || !reply.content)
        co_return std::nullopt;
    co_return readAnswer(*reply.content);
}

QCoro::Task<MissionConfig> MissionAutoConfig::derive(const QString &directiveRef, const QString &modelRef,
                                                     const ChatCompletions &cloud)
{
    // Own copies, since the caller's strings may be gone once this coroutine has been suspended,
    // and the directive is still needed for the heuristic after the wait.
    const QString directive = directiveRef.trimmed();
    const QString model = modelRef;
    // A blank directive is answered before the key is looked up, so it costs no request.
    if (directive.isEmpty())
        co_return MissionConfig{QStringLiteral("Untitled Mission"), QStringLiteral("scope"), MissionSpec::Readout::none,
                                std::nullopt, QString()};
    if (const std::optional<QString> key = cloud.apiKey()) {
        auto asking = ask(directive, *key, model, cloud);
        const std::optional<MissionConfig> answer = co_await asking;
        if (answer)
            co_return *answer;
    }
    co_return heuristic(directive);
}
