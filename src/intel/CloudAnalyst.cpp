/*
 * Turns camera frames into scene reports, one frame at a time, through either an on-device model
 * or a cloud model. boot() settles which backend is in use and whether a key is at hand; analyze()
 * then takes a frame through the gates, gets a reply and hands it to apply(). That publishes the
 * result through the setters, passes it to the host and stores it in the camera's own Reads, from
 * which the next prompt takes its previous reports. The working flag keeps cycles from
 * overlapping, and the coroutines check that the object still exists before touching it after a
 * wait.
 */
#include "intel/CloudAnalyst.h"
#include "feeds/CameraFeed.h"
#include "feeds/Jpeg.h"
#include "feeds/Published.h"
#include "intel/AnalystReply.h"
#include "intel/ChatCompletions.h"
#include "intel/IntelEngine.h"
#include "intel/IntelHost.h"
#include "intel/LocalModelServer.h"
#include "intel/ModelCatalog.h"
#include "intel/SpendMeter.h"
#include "missions/MissionStore.h"
#include "missions/Words.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

namespace {
using Level = LogEntry::Level;

const QString noKeyStatus = QStringLiteral("OFF · NO KEY — ADD ~/.config/kestrel/openrouter.key OR SWITCH TO LOCAL");
const QString rejectedStatus = QStringLiteral("OFFLINE · KEY REJECTED — UPDATE ~/.config/kestrel/openrouter.key");
// analyze() compares the status with this whole string, and call() looks for its leading "PAUSED"
// to know when to clear it, so a new wording has to keep that first word.
const QString capStatus = QStringLiteral("PAUSED · DAILY SPEND CAP REACHED");
const QString threeQuotes = QStringLiteral("\"\"\"");
constexpr int jpegQuality = 45;
// A camera's narration within this long is not said again in other words.
constexpr qint64 repeatWindowMs = 600 * 1000;

// Threat 0 to 2 logs as ok, 3 to 5 as warn, 6 and up as alert.
Level levelOf(int threat) { return threat <= 2 ? Level::ok : threat <= 5 ? Level::warn : Level::alert; }

// Retry-After in seconds, held to 30...300; 90 when absent or not a number.
double pauseOf(const std::optional<double> &retryAfter)
{
    if (!retryAfter)
        return 90;
    return std::clamp(*retryAfter, 30.0, 300.0);
}
} // namespace

CloudAnalyst::CloudAnalyst(const Platform &platform, QObject *parent)
    : QObject(parent), platform(platform)
{
}

QString CloudAnalyst::freeModel() { return ModelCatalog::free().id; }

bool CloudAnalyst::localLLMAvailable() const
{
    // Availability is read from the engine's status text, so the local path depends on that text
    // beginning with "ONLINE".
    return host && host->intel() && host->intel()->aiCoreStatus().startsWith(u"ONLINE");
}

// ---- Published fields --------------------------------------------------------

void CloudAnalyst::setUseLocal(bool value)
{
    // The signal goes out only when assignChanged() reports a change, so setting the same value
    // again stays silent. The setters below keep to the same pattern.
    if (assignChanged(local, value))
        emit useLocalChanged();
}

void CloudAnalyst::setEnabled(bool value)
{
    if (assignChanged(on, value))
        emit enabledChanged();
}

void CloudAnalyst::setStatus(const QString &value)
{
    if (assignChanged(statusText, value))
        emit statusChanged();
}

void CloudAnalyst::setReport(const std::optional<QString> &value)
{
    if (assignChanged(lastReport, value))
        emit reportChanged();
}

void CloudAnalyst::setChanges(const std::optional<QString> &value)
{
    if (assignChanged(lastChanges, value))
        emit changesChanged();
}

void CloudAnalyst::setTags(const QStringList &value)
{
    if (assignChanged(lastTags, value))
        emit tagsChanged();
}

void CloudAnalyst::setThreat(int value)
{
    if (assignChanged(lastThreat, value))
        emit threatChanged();
}

void CloudAnalyst::setBusy(bool value)
{
    if (assignChanged(working, value))
        emit busyChanged();
}

void CloudAnalyst::setLastRun(const std::optional<QDateTime> &value)
{
    if (assignChanged(lastRunAt, value))
        emit lastRunChanged();
}

void CloudAnalyst::setLastTrigger(const QString &value)
{
    if (assignChanged(trigger, value))
        emit lastTriggerChanged();
}

void CloudAnalyst::setLastTier(const QString &value)
{
    if (assignChanged(tier, value))
        emit lastTierChanged();
}

void CloudAnalyst::setLastSubject(const std::optional<QString> &value)
{
    if (assignChanged(subject, value))
        emit lastSubjectChanged();
}

void CloudAnalyst::setLastMatched(bool value)
{
    if (assignChanged(matched, value))
        emit lastMatchedChanged();
}

// Switches to a mode in which boot() does nothing and analyze() only records its arguments in
// requests. Nothing here switches it back, and the enabled and busy flags then hold what is passed
// in.
void CloudAnalyst::setStandIn(bool enabled, bool isBusy)
{
    standIn = true;
    setEnabled(enabled);
    setBusy(isBusy);
}

void CloudAnalyst::post(const QString &text, Level level) const
{
    // Without a host the line is dropped, which lets the cycle run with no log to write to.
    if (host)
        host->post(text, level);
}

// ---- Start-up and modes --------------------------------------------------------

void CloudAnalyst::followProbe()
{
    // The probe answers after start-up: the on-device status follows it.
    if (followingProbe || !host || !host->intel())
        return;
    // Set only once there is an engine to follow, so a boot() that came too early tries again next
    // time, while later boots do not connect a second time and set the status twice.
    followingProbe = true;
    // Passing this as the context ends the connection when the analyst is destroyed. The mode is
    // tested when the signal arrives, not here, because it can change between the two.
    connect(host->intel(), &IntelEngine::aiCoreStatusChanged, this, [this] {
        if (local && !standIn)
            setStatus(localLLMAvailable() ? QStringLiteral("ON-DEVICE · LOCAL LLM")
                                          : QStringLiteral("ON-DEVICE · VISION SUMMARY"));
    });
}

QString CloudAnalyst::onlineStatus(const QString &model) const
{
    return QStringLiteral("ONLINE · ") + ModelCatalog::option(model).name.toUpper();
}

void CloudAnalyst::boot(bool quiet)
{
    if (standIn)
        return;
    followProbe();
    // An announced boot, such as a switch of mode, gives a refused key another try.
    if (!quiet)
        rejectedKey.reset();
    if (local) {
        // Dropping the key here means that a return to the cloud has to go through the key lookup
        // again.
        apiKey.reset();
        setEnabled(true);
        setStatus(localLLMAvailable() ? QStringLiteral("ON-DEVICE · LOCAL LLM")
                                      : QStringLiteral("ON-DEVICE · VISION SUMMARY"));
        if (!quiet && host) {
            host->post(QStringLiteral("AI ANALYST: LOCAL BACKEND — ") + statusText, Level::ok);
            host->narrate(QStringLiteral("Local AI is on — every scene read runs on-device. Nothing leaves this "
                                         "computer."),
                          Level::ok);
        }
        return;
    }
    // The key is looked up on each cloud boot and not remembered from the last one, so a key added
    // later is picked up by the next quiet boot.
    const std::optional<QString> key = ChatCompletions(platform).apiKey();
    if (!key) {
        apiKey.reset();
        setEnabled(false);
        setStatus(noKeyStatus);
        if (!quiet)
            post(QStringLiteral("CLOUD AI OFF — NO OPENROUTER KEY. ADD KEY FILE OR SWITCH TO LOCAL."), Level::warn);
        return;
    }
    if (rejectedKey && *rejectedKey == key->toUtf8()) {
        // The same refused key again: stay off and quiet until it changes.
        apiKey.reset();
        setEnabled(false);
        setStatus(rejectedStatus);
        return;
    }
    rejectedKey.reset();
    apiKey = key;
    setEnabled(true);
    // With no mission to name a model, the catalog's default watcher is used, the same choice
    // analyze() makes for the request itself.
    const QString watcher =
        host && host->mission() ? host->mission()->watcherModel() : ModelCatalog::defaultWatcher();
    const QString name = ModelCatalog::option(watcher).name.toUpper();
    setStatus(QStringLiteral("ONLINE · ") + name);
    if (!quiet && host) {
        host->post(QStringLiteral("AI ANALYST ONLINE — WATCHER ") + name, Level::ok);
        host->narrate(QStringLiteral("Heads-up: the cloud AI narrator is on — primary-camera frames are sent to "
                                     "OpenRouter for analysis. Switch to LOCAL in the header to go fully "
                                     "on-device."),
                      Level::warn);
    }
}

void CloudAnalyst::setMode(bool localMode)
{
    // Choosing the mode already in use must not boot again, as that would repeat the announcements
    // and forget a refused key.
    if (localMode == local)
        return;
    setUseLocal(localMode);
    // The mode has to be set first, because boot() branches on it.
    boot(false);
}

// Clears what was read under the old directive, so that old observations are not sent as previous
// reports with the new one. The memory of what was narrated stays, so repeat suppression carries
// on across the change.
void CloudAnalyst::missionChanged()
{
    if (host)
        for (CameraFeed *f : host->feeds()) {
            f->watch().reads.observations.clear();
            f->watch().reads.newest.reset();
        }
    emit readsChanged();
    setReport(std::nullopt);
    setChanges(std::nullopt);
    setTags({});
    setLastSubject(std::nullopt);
    setLastMatched(false);
    setThreat(0);
}

// ---- The cycle -----------------------------------------------------------------

QString CloudAnalyst::directive() const
{
    // The prompts need some directive even without a mission, so the fallback mission's text
    // stands in.
    return host && host->mission() ? host->mission()->directive() : MissionSpec::fallback().directive;
}

// Runs one cycle for one frame. Frames that arrive while a cycle is running, during a rate-limit
// pause or over the spend cap are dropped, not queued. The local branch does not look at the key,
// the pause or the cap.
QCoro::Task<> CloudAnalyst::analyze(const QImage &frameRef, const QString &sourceRef, const QString &contextRef,
                                    const QString &triggerRef, bool hindi, bool explicitRequest,
                                    const std::optional<SceneReadings> &readingsRef, quint64 sourceInstance)
{
    // Reference parameters may refer to objects that are gone once the coroutine has been
    // suspended, so everything used after a co_await is copied into the coroutine first.
    const QImage frame = frameRef;
    const QString source = sourceRef, context = contextRef, why = triggerRef;
    const std::optional<SceneReadings> readings = readingsRef;
    if (standIn) {
        requests.append({frame.size(), source, context, why, hindi, explicitRequest});
        co_return;
    }
    // Becomes null if the analyst is destroyed during a wait. It has to be tested after each
    // co_await here, before any member is touched.
    const QPointer<CloudAnalyst> self(this);

    if (local) {
        if (working)
            co_return;
        // Set before the wait so that a second frame is turned away at the test above, and cleared
        // after apply() so that busy covers the publishing too.
        setBusy(true);
        setLastTrigger(why);
        setLastTier(QStringLiteral("ON-DEVICE"));
        std::optional<QString> reply;
        if (localLLMAvailable()) {
            auto asking = localLLM(context, source, why, hindi);
            reply = co_await asking;
            if (!self)
                co_return;
        }
        // Falls back in order: the model's reply, a summary of the readings handed in with this
        // frame, then a summary of the engine's current readings. All three are reply text for the
        // same apply() path.
        apply(reply.value_or(readings ? localFallbackJSON(*readings) : localFallbackJSON()), source, explicitRequest,
              sourceInstance);
        setBusy(false);
        co_return;
    }

    // With no key in hand, each cycle tries a quiet boot. A new key therefore takes effect without
    // a restart, while a missing or refused one leaves the analyst off and the next line ends the
    // cycle.
    if (!apiKey)
        boot(true);
    if (!on || !apiKey || working)
        co_return;
    // pausedUntilMs is set in call() from the same steadyMs() clock. Once it has passed, the next
    // frame goes through by itself, with no timer involved.
    if (platform.clock->steadyMs() < pausedUntilMs)
        co_return;
    if (host && host->mission() && host->mission()->spend()->overCap()) {
        // Comparing the status first limits the log to one line per pause, although each dropped
        // frame comes through here.
        if (statusText != capStatus) {
            setStatus(capStatus);
            post(QStringLiteral("AI ANALYST PAUSED — DAILY SPEND CAP $") +
                     QString::asprintf("%.2f", host->mission()->spend()->dailyCapUSD()) + QStringLiteral(" REACHED"),
                 Level::warn);
        }
        co_return;
    }
    // From here on, each exit with the object still alive has to clear busy. A missed one would
    // make the working test above turn away all later frames.
    setBusy(true);
    setLastTrigger(why);
    const QByteArray jpeg = Jpeg::encode(frame, jpegQuality);
    if (jpeg.isEmpty()) {
        setBusy(false);
        co_return;
    }
    // Encoded once and used for both the watcher and the adjudicator, so both judge the very same
    // picture.
    const QByteArray b64 = jpeg.toBase64();
    // A copy, because boot() or a 401 can reset apiKey while this coroutine waits, and the
    // adjudicator's request may still need it.
    const QString key = *apiKey;
    const QString watcher =
        host && host->mission() ? host->mission()->watcherModel() : ModelCatalog::defaultWatcher();
    auto watching = call(watcher, key, b64, systemPrompt(hindi, false), userPrompt(source, context, why));
    std::optional<QString> reply = co_await watching;
    if (!self)
        co_return;
    // call() does its own logging and status changes for a failed request, so all that is left is
    // to end the cycle. The previous report stays published.
    if (!reply) {
        setBusy(false);
        co_return;
    }
    // The label follows whichever model's reply is used in the end and becomes the published tier.
    QString label = ModelCatalog::option(watcher).name;
    if (AnalystReply::looksFlagged(*reply) && host && host->mission() && host->mission()->useAdjudicator() &&
        host->mission()->adjudicatorModel() != watcher) {
        // A second opinion is asked for only when the watcher's reply looks flagged, the mission
        // allows it and the adjudicator is a different model; the same model would only be paid
        // twice for one frame.
        const QString adjudicator = host->mission()->adjudicatorModel();
        auto judging = call(adjudicator, key, b64, systemPrompt(hindi, true), userPrompt(source, context, why));
        const std::optional<QString> verdict = co_await judging;
        if (!self)
            co_return;
        // If the adjudicator gives no reply, the watcher's stands under the watcher's name, so a
        // flagged frame is not lost to a failed second request.
        if (verdict) {
            reply = verdict;
            label = ModelCatalog::option(adjudicator).name + QStringLiteral(" ⇧");
        }
    }
    setLastTier(label.toUpper());
    apply(*reply, source, explicitRequest, sourceInstance);
    setBusy(false);
}

// Builds the instructions in a fixed order: role, directive, counting rule, reply format,
// language. Adjudicating changes only the role; the reply format is the same, so either model's
// answer can go to apply().
QString CloudAnalyst::systemPrompt(bool hindi, bool adjudicating) const
{
    QString s = adjudicating
                    ? QStringLiteral("You are KESTREL's ADJUDICATOR. A cheaper model flagged this frame as possibly "
                                     "matching the operator's watch directive. Check it carefully and decide for real — "
                                     "you are the authority on whether this genuinely matches and on any count.")
                    : QStringLiteral("You are KESTREL, watching a live camera feed for the operator in real time.");
    s += QStringLiteral(" You receive one frame every few seconds plus your own previous observations — treat them as "
                        "a continuous scene, not isolated photos.\n\nTHE OPERATOR'S WATCH DIRECTIVE — this, and only "
                        "this, defines what matters here:\n") +
         threeQuotes + u'\n';
    // The operator's own words go in unchanged between the triple quotes, which mark for the model
    // where the directive starts and ends.
    s += directive();
    s += u'\n' + threeQuotes +
         QStringLiteral("\n\nReport against that directive. Mention anything else — people, objects, setting, lighting "
                        "— only briefly and only where it bears on the directive. If the directive's subject is not "
                        "present, say so in one short sentence and keep the rest minimal. Be specific and factual; this "
                        "is the operator's own private camera. Never mention pixels, percentages, image quality, frames "
                        "or sensors — describe the real world, not the data.");
    // A mission is timed, counted or neither, and each case tells the model what to put in
    // count_delta. Only a counted mission asks for anything but 0; a timed one relies on match
    // being true in each frame where the activity goes on.
    const MissionStore *store = host ? host->mission() : nullptr;
    if (store && store->tracksDuration()) {
        s += QStringLiteral("\n        TIMING — this mission runs a clock called \"") + store->countLabel() +
             QStringLiteral("\". The clock runs for as long as the activity is actually visible. ") +
             store->active().countRule +
             QStringLiteral(" So set \"match\" to TRUE in every frame where the activity is happening right now, and "
                            "FALSE the moment it stops or the subject leaves. Do not set match true just because the "
                            "equipment or setting is present — the activity itself has to be underway. Always set "
                            "\"count_delta\" to 0; this mission times rather than counts.");
    } else if (store && store->countsThings()) {
        s += QStringLiteral("\n        COUNTING — this mission keeps a tally called \"") + store->countLabel() +
             QStringLiteral("\". A countable event is: ") + store->active().countRule +
             QStringLiteral(" Set \"count_delta\" to how many NEW countable events you can see in THIS frame that were "
                            "NOT already counted in your previous reports. Someone or something already present and "
                            "previously reported is NOT new. When in doubt, output 0 — an undercount is recoverable, a "
                            "phantom count is not.");
    } else {
        s += QStringLiteral("\n        This mission keeps no tally. Always set \"count_delta\" to 0.");
    }
    // The keys named here are also the ones in localInstructions() and localFallbackJSON(). All
    // three kinds of reply are read by AnalystReply::read(), so a renamed or added key has to be
    // changed in each place.
    s += QStringLiteral(
        "\n\nReply with ONLY strict JSON, no markdown fences:\n"
        "{\"observation\": \"2-4 sentence present-tense description of what is happening RIGHT NOW, focused on the "
        "directive's subject\",\n"
        " \"delta\": \"one sentence STRICTLY about what is NEW versus your previous reports. Re-describing the same "
        "thing or the scenery is NOT new. If nothing genuinely changed, output exactly NONE\",\n"
        " \"match\": <true only if the directive's watch condition is satisfied in this frame, else false>,\n"
        " \"subject\": \"a few words naming what matched, e.g. 'person entering with umbrella'. Empty string when "
        "match is false\",\n"
        " \"count_delta\": <integer, NEW countable events in this frame — 0 if none or if this mission does not "
        "count>,\n"
        " \"priority\": <integer 0-10 — how much the operator needs to look at this RIGHT NOW, judged against their "
        "directive, NOT a generic danger score>,\n"
        " \"tags\": [\"UP TO 6 SHORT UPPER-CASE TAGS drawn from what you actually see\"]}\n");
    if (hindi)
        s += QStringLiteral(
            "Write the \"observation\" and \"delta\" values in natural, casual spoken Hindi in DEVANAGARI script "
            "(बोलचाल वाली हिंदी) — relaxed, witty, deadpan, the way Indian streamers talk. Everyday English tech words "
            "(camera, frame, red shirt) may stay in Latin script where natural. Example tone: 'कैमरे के सामने एक बंदा "
            "खड़ा है, red shirt में, कुछ ढूंढ रहा है लगता है।' Keep it factual but chill. Keep \"subject\" and \"tags\" "
            "in English.");
    return s;
}

// Carries what differs from frame to frame: time, trigger, sensor context, recent reports and the
// running tally. The model keeps nothing between requests, so this text is how it can tell new
// from old.
QString CloudAnalyst::userPrompt(const QString &source, const QString &context, const QString &why) const
{
    QString s = QStringLiteral("Camera: ") + source + QStringLiteral(". Local time: ") +
                platform.clock->now().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(". Trigger: ") + why +
                QStringLiteral(". Sensor context: ") + context + QStringLiteral(". Previous reports (oldest first): ") +
                previousReports(source) + u'.';
    const MissionStore *store = host ? host->mission() : nullptr;
    if (store && store->countsThings()) {
        s += QStringLiteral("\nRunning ") + store->countLabel() + QStringLiteral(" tally so far today: ") +
             QString::number(store->count()) + u'.';
    } else if (store && store->tracksDuration()) {
        s += u'\n' + store->countLabel() + QStringLiteral(" logged so far today: ") +
             MissionStore::formatDuration(store->liveDuration()) + u'.' +
             (store->runningSince() ? QStringLiteral(" The clock is RUNNING right now.")
                                    : QStringLiteral(" The clock is stopped."));
    }
    return s;
}

// ---- The cloud request -----------------------------------------------------------

QString CloudAnalyst::creditsAddress() const
{
    // Gives host and path without a scheme, as the text is meant for the status line and is put in
    // upper case there.
    return ChatCompletions(platform).serviceURL().host() + QStringLiteral("/settings/credits");
}

// Tries the model's candidates in turn and returns the first usable content, or nothing once a
// failure has been dealt with. A QCoro task runs at once up to its first suspension, and callers
// pass temporaries, so the reference parameters may be used only before the first co_await. That
// is why the request and the candidate list are built in full ahead of the loop.
QCoro::Task<std::optional<QString>> CloudAnalyst::call(const QString &modelRef, const QString &keyRef,
                                                       const QByteArray &b64Ref, const QString &systemRef,
                                                       const QString &userRef)
{
    const QPointer<CloudAnalyst> self(this);
    const ChatCompletions cloud(platform);
    ChatRequest request;
    request.key = keyRef;
    request.maxTokens = 700;
    request.temperature = 0.3;
    request.timeoutSeconds = cloudTimeoutSeconds;
    request.messages = {ChatCompletions::message(QStringLiteral("system"), systemRef),
                        ChatCompletions::messageWithImage(QStringLiteral("user"), userRef, b64Ref)};
    const QStringList candidates = ChatCompletions::candidates(modelRef);

    for (qsizetype i = 0; i < candidates.size(); ++i) {
        request.model = candidates[i];
        const bool last = i == candidates.size() - 1;
        auto sending = cloud.send(request);
        const ChatReply reply = co_await sending;
        if (!self)
            co_return std::nullopt;

        // A transfer failure ends the call at once; the remaining candidates are not tried, unlike
        // with the status codes below.
        if (reply.transferFailed()) {
            post(QStringLiteral("AI ANALYST ERROR: ") + reply.transferError.toUpper(), Level::alert);
            co_return std::nullopt;
        }
        const int code = reply.status;
        if (code == 200) {
            // readBody() leaves content unset when the body lacks the expected shape, so a 200
            // alone does not mean there is an answer.
            if (!reply.content) {
                post(QStringLiteral("AI ANALYST: UNPARSEABLE RESPONSE"), Level::alert);
                co_return std::nullopt;
            }
            // Booked under the candidate that answered, which need not be the model asked for.
            // Either token count may be unset here.
            if (host && host->mission())
                host->mission()->spend()->record(request.model, reply.promptTokens, reply.completionTokens);
            // The first success after a rate limit or a spend pause restores the online status and
            // lets the next rate limit be logged again.
            if (rateLimitLogged || statusText.startsWith(u"RATE-LIMITED") || statusText.startsWith(u"PAUSED")) {
                rateLimitLogged = false;
                setStatus(onlineStatus(request.model));
            }
            co_return reply.content;
        }
        // These codes pass to the next candidate, and only the last candidate's code is reported.
        // With three candidates answering 429, 503 and 200, the third reply is used and nothing is
        // logged about the first two.
        const bool movesOn = code == 402 || code == 429 || code == 502 || code == 503;
        if (movesOn && !last)
            continue;
        if (code == 401) {
            // Remembers the key that was sent, not the one held now. Quiet boots then stay off
            // until a different key turns up, so the same one is not sent again with each frame.
            // No other candidate is tried, as it would go out with the same key.
            rejectedKey = request.key.toUtf8();
            apiKey.reset();
            setStatus(rejectedStatus);
            post(QStringLiteral("AI ANALYST: API KEY REJECTED (401) — UPDATE KEY FILE"), Level::alert);
            co_return std::nullopt;
        }
        if (code == 402) {
            setStatus(QStringLiteral("OFFLINE · OUT OF CREDITS — TOP UP AT ") + creditsAddress().toUpper());
            post(QStringLiteral("AI ANALYST: OPENROUTER OUT OF CREDITS (402)"), Level::alert);
            co_return std::nullopt;
        }
        if (code == 429) {
            // A Retry-After of 12 is raised to 30, so pausedUntilMs lies 30000 ms ahead and the
            // status reads 30S. With 45.5 the pause is 45500 ms and the text, cut to whole
            // seconds, says 45S.
            const double pause = pauseOf(reply.retryAfter);
            pausedUntilMs = platform.clock->steadyMs() + qint64(std::llround(pause * 1000));
            const QString seconds = QString::number(qint64(pause));
            setStatus(QStringLiteral("RATE-LIMITED · AUTO-RESUME IN ") + seconds + u'S');
            // A limit that lasts over several pauses is logged once; the status above is still
            // renewed with each pause.
            if (!rateLimitLogged) {
                rateLimitLogged = true;
                post(QStringLiteral("AI ANALYST: ALL MODELS RATE-LIMITED (429) — PAUSING ") + seconds +
                         QStringLiteral("S, WILL AUTO-RESUME"),
                     Level::warn);
            }
            co_return std::nullopt;
        }
        // Takes the codes not handled above, including 502 and 503 from the last candidate. The
        // message is there because readBody() reads it whatever the status.
        post(QStringLiteral("AI ANALYST HTTP ") + QString::number(code) +
                 (reply.errorMessage ? QStringLiteral(": ") + reply.errorMessage->toUpper() : QString()),
             Level::alert);
        co_return std::nullopt;
    }
    // Reached only when there are no candidates at all, since the last one returns from inside the
    // loop on each path.
    co_return std::nullopt;
}

// ---- Reading the reply -------------------------------------------------------------

CameraWatch::Reads *CloudAnalyst::readsOf(const QString &source) const
{
    // Finds the feed by its short code on each call. The pointer leads into the feed's own data,
    // so it must not be kept across a co_await, during which the camera may go away. Null means no
    // host or no such camera, and callers have to test for it.
    if (host)
        for (CameraFeed *f : host->feeds())
            if (f->shortCode() == source)
                return &f->watch().reads;
    return nullptr;
}

QStringList CloudAnalyst::history(const QString &source) const
{
    const CameraWatch::Reads *reads = readsOf(source);
    return reads ? reads->observations : QStringList();
}

QString CloudAnalyst::previousReports(const QString &source) const
{
    const QStringList reads = history(source);
    // Up to six observations are kept but only the newest three are sent: with six, mid(3) gives
    // the last three, oldest first. With fewer than three, max() holds the start at 0 and all are
    // sent.
    return reads.mid(std::max<qsizetype>(0, reads.size() - 3)).join(QStringLiteral(" | "));
}

void CloudAnalyst::remember(const QString &source, const QString &text)
{
    CameraWatch::Reads *reads = readsOf(source);
    if (!reads)
        return;
    QList<CameraWatch::Reads::Narrated> &recent = reads->recentNarrated;
    // One entry comes in per call, so removing one is enough to hold the list at eight.
    if (recent.size() >= 8)
        recent.removeFirst();
    recent.append({text, platform.clock->steadyMs()});
}

// Not a pure question: it first drops entries that have aged out of the window, which is the only
// place where they expire.
bool CloudAnalyst::repeatsRecent(const QString &source, const QString &text)
{
    CameraWatch::Reads *reads = readsOf(source);
    if (!reads)
        return false;
    const qint64 now = platform.clock->steadyMs();
    QList<CameraWatch::Reads::Narrated> &recent = reads->recentNarrated;
    // An entry exactly 600000 ms old still counts; one millisecond later it is removed.
    recent.removeIf([&](const CameraWatch::Reads::Narrated &n) { return now - n.atMs > repeatWindowMs; });
    for (const CameraWatch::Reads::Narrated &n : recent)
        if (!n.text.isEmpty() && AnalystReply::similar(text, n.text))
            return true;
    return false;
}

// Takes its values from the published members and not from arguments, so apply() must run the
// setters for this reply first. Otherwise the camera would be given the previous reply's report.
void CloudAnalyst::keepRead(const QString &source)
{
    if (CameraWatch::Reads *reads = readsOf(source))
        reads->newest = SceneRead{lastReport, lastThreat, matched, subject, platform.clock->now()};
    emit readsChanged();
}

QString CloudAnalyst::said(const QString &source) const
{
    const CameraWatch::Reads *reads = readsOf(source);
    return reads ? reads->lastNarrated : QString();
}

void CloudAnalyst::saidNow(const QString &source, const QString &text)
{
    // Callers pass the full observation even when only the delta was spoken, so that the next
    // comparison in apply() sets one scene description against another.
    if (CameraWatch::Reads *reads = readsOf(source))
        reads->lastNarrated = text;
}

// Publishes one reply, stores it for its camera, hands it to the host and decides what, if
// anything, is said aloud. The stages depend on their order: setters before keepRead(), and the
// comparisons with earlier speech before saidNow() replaces it.
void CloudAnalyst::apply(const QString &content, const QString &source, bool explicitRequest, quint64 sourceInstance)
{
    // The camera may have been removed while the model was working, and its late reply is then
    // discarded whole. An instance of 0 skips the check. Without a host, onWall() is false, so a
    // nonzero instance is discarded as well.
    if (sourceInstance != 0 && !onWall(sourceInstance))
        return;
    const AnalystReply::Read r = AnalystReply::read(content);
    // A reply that is not JSON is still shown and narrated, but no match or count is passed to the
    // host and nothing is added to the camera's observations. The threat moves only if a priority
    // was found.
    if (!r.json) {
        setReport(r.observation);
        setChanges(r.delta);
        if (r.priority)
            setThreat(*r.priority);
        keepRead(source);
        if (host)
            host->narrate(r.observation, levelOf(lastThreat), source, std::nullopt, true, false, explicitRequest);
        return;
    }

    setReport(r.observation);
    setChanges(r.delta);
    setThreat(*r.priority);
    setTags(r.tags);
    setLastRun(platform.clock->now());
    setLastMatched(r.match);
    setLastSubject(r.subject.isEmpty() ? std::nullopt : std::optional<QString>(r.subject));
    keepRead(source);

    if (host) {
        // Both calls come before the repeat checks below, so a scene that is not spoken about
        // again still reaches the disk log and the mission. The result is passed on whether or not
        // it matched.
        host->appendDiskLog(QStringLiteral("AI-FULL"), AnalystReply::diskText(source, r), Level::info, source);
        host->onMissionResult(r.match, r.subject, r.countDelta, lastThreat, source);
    }

    const Level level = levelOf(lastThreat);
    const QString head = QStringLiteral("AI [") + source + QStringLiteral("] P") + QString::number(lastThreat) +
                         QStringLiteral("/10: ");
    const QString delta = Words::trimBlanks(r.delta.value_or(QString()));
    const bool changed = !AnalystReply::noChange(r.delta);
    // Worked out here because the branches below overwrite what was last said.
    const bool sameAsSaid = AnalystReply::similar(r.observation, said(source));
    // Keeps the log line and the narration together: the two texts may differ, but both carry the
    // same level.
    auto say = [&](const QString &line, const QString &spoken, bool force) {
        post(line, level);
        if (host)
            host->narrate(spoken, level, source, std::nullopt, true, false, force);
    };

    // The subject is the better key for spotting repeats, since a model words its observations
    // differently each time. If "person entering with umbrella" matches again within the window,
    // it is held back as a match however the scene is described.
    const QString matchKey = r.subject.isEmpty() ? r.observation : r.subject;
    if (explicitRequest) {
        // An answer the operator asked for skips the repeat checks and is said with force, yet it
        // is remembered, so the automatic cycles do not say it again right after.
        say(head + r.observation.toUpper(), r.observation, true);
        remember(source, r.observation);
        saidNow(source, r.observation);
    } else if (r.match && !repeatsRecent(source, matchKey)) {
        // A match that repeats a recent one does not enter this branch but falls to those below,
        // so a real change in the same scene can still be spoken.
        const QString text = r.subject.isEmpty() ? r.observation : r.subject + QStringLiteral(" — ") + r.observation;
        say(QStringLiteral("MISSION MATCH [") + source + QStringLiteral("] P") + QString::number(lastThreat) +
                QStringLiteral("/10: ") + text.toUpper(),
            text, false);
        remember(source, matchKey);
        saidNow(source, r.observation);
    } else if (changed) {
        // This test is nested and not part of the condition above on purpose of flow: a repeated
        // delta ends the chain here instead of going on to have the whole observation read out.
        if (!repeatsRecent(source, delta)) {
            say(head + delta.toUpper(), delta, false);
            remember(source, delta);
            saidNow(source, r.observation);
        }
    } else if (!sameAsSaid && !repeatsRecent(source, r.observation)) {
        // The model claims no change, yet its description is unlike what was last said and unlike
        // anything in the window, so the observation itself is spoken.
        say(head + r.observation.toUpper(), r.observation, false);
        remember(source, r.observation);
        saidNow(source, r.observation);
    }

    // Stored whether or not anything was said, because the next prompt needs the scene's recent
    // past, not just the spoken part. It comes last, so this reply is not yet among the previous
    // reports while it is being handled.
    if (CameraWatch::Reads *kept = readsOf(source)) {
        QStringList &reads = kept->observations;
        reads.append(r.observation);
        if (reads.size() > 6)
            reads.removeFirst();
    }
}

// ---- On this computer -----------------------------------------------------------

QString CloudAnalyst::localInstructions(bool hindi) const
{
    // A shorter form of systemPrompt() for a model that gets readings as text and no picture. It
    // has no rule for the mission's clock or tally, but asks for the same keys.
    QString s = QStringLiteral("You are KESTREL, watching a live camera feed for the operator. You are given on-device "
                               "computer-vision readings of ONE frame (object labels, how many people, animals, "
                               "lighting, motion, audio) plus your own previous reports — treat them as one continuous "
                               "scene, not isolated snapshots.\n\nTHE OPERATOR'S WATCH DIRECTIVE — this defines what "
                               "matters:\n") +
                threeQuotes + u'\n' + directive() + u'\n' + threeQuotes +
                QStringLiteral("\n\nReport against that directive; mention anything else only briefly. If its subject "
                               "is not in the readings, say so in one short sentence. Never mention labels, frames, "
                               "sensors or data — describe the real world. Reply with ONLY strict JSON, no fences:\n"
                               "{\"observation\": \"2-3 sentence present-tense description focused on the directive\",\n"
                               " \"delta\": \"what is NEW versus your previous reports, or exactly NONE\",\n"
                               " \"match\": <true if the directive's condition is met, else false>,\n"
                               " \"subject\": \"few words naming what matched, else empty string\",\n"
                               " \"count_delta\": <integer new countable events, 0 if none>,\n"
                               " \"priority\": <integer 0-10, how much this needs the operator's attention>,\n"
                               " \"tags\": [\"UP TO 6 SHORT UPPER-CASE TAGS\"]}\n");
    if (hindi)
        s += QStringLiteral("Write observation and delta in natural casual spoken Hindi in Devanagari script. Keep "
                            "subject and tags in English.");
    return s;
}

QString CloudAnalyst::localPrompt(const QString &context, const QString &source, const QString &why) const
{
    // The context takes the place of the image here, so the local model knows only what the vision
    // readings say.
    return QStringLiteral("Camera: ") + source + QStringLiteral(". Trigger: ") + why +
           QStringLiteral(".\nVision readings: ") + context + QStringLiteral("\nPrevious reports (oldest first): ") +
           previousReports(source);
}

QCoro::Task<std::optional<QString>> CloudAnalyst::localLLM(const QString &contextRef, const QString &sourceRef,
                                                           const QString &triggerRef, bool hindi)
{
    // Both texts are built before the first suspension, so the reference parameters are not needed
    // after it.
    const QString instructions = localInstructions(hindi);
    const QString prompt = localPrompt(contextRef, sourceRef, triggerRef);
    const QString model = host && host->intel() ? host->intel()->localModel() : QString();
    const LocalModelServer server(platform);
    // A server that hangs ends here; the cycle then reads the vision summary.
    auto asking = server.complete(model, instructions, prompt, localTimeoutSeconds);
    const std::optional<QString> reply = co_await asking;
    // Touches no member after the wait, so it needs no check of its own that the analyst still
    // exists; analyze() makes that check when it resumes.
    co_return reply;
}

std::optional<CloudAnalyst::SceneRead> CloudAnalyst::readOf(const QString &source) const
{
    const CameraWatch::Reads *reads = readsOf(source);
    // Empty both for a camera that is not there and for one not yet read.
    return reads ? reads->newest : std::nullopt;
}

bool CloudAnalyst::onWall(quint64 instance) const
{
    if (!host)
        return false;
    const QList<CameraFeed *> &feeds = host->feeds();
    // Matches on instance() and not on the short code that readsOf() searches by.
    return std::any_of(feeds.begin(), feeds.end(), [&](const CameraFeed *f) { return f->instance() == instance; });
}

void CloudAnalyst::forgetSource(const QString &source)
{
    // Resets the whole record, including what was narrated, unlike missionChanged(). The camera's
    // next read is then judged as if nothing had been said about it.
    if (CameraWatch::Reads *reads = readsOf(source))
        *reads = {};
    emit readsChanged();
}

QString CloudAnalyst::localFallbackJSON() const
{
    // Used when there is no engine to ask: no labels, and people and animals set to zero and an
    // empty list instead of being left unset.
    SceneReadings readings{{}, 0, QStringList()};
    if (host && host->intel())
        readings = host->intel()->readings();
    return localFallbackJSON(readings);
}

// Writes vision readings in the shape of a model's reply, so that apply() needs no separate path.
// Two people with the labels Chair and Table give "2 people are in view; the scene shows chair,
// table." with priority 1 and the tags PRESENCE, CHAIR and TABLE.
QString CloudAnalyst::localFallbackJSON(const SceneReadings &readings)
{
    // An unset count reads as zero here; the difference between none seen and not known comes back
    // through knowsSubjects() below.
    const int people = readings.humanCount.value_or(0);
    const QStringList animals = readings.animals.value_or(QStringList());
    QStringList labels;
    for (const SceneLabel &l : readings.labels.mid(0, 4))
        labels << l.name.toLower();
    QStringList parts;
    if (people == 1)
        parts << QStringLiteral("One person is in view");
    else if (people >= 2)
        parts << QString::number(people) + QStringLiteral(" people are in view");
    // Only an animal not yet named: nothing to name in brackets.
    if (animals.count(SceneReadings::unnamedAnimal()) == animals.size() && !animals.isEmpty())
        parts << QStringLiteral("an animal is present");
    else if (!animals.isEmpty())
        parts << QStringLiteral("an animal is present (") + SceneReadings::inWords(animals).join(QStringLiteral(", ")) + u')';
    // The last two cases apply only when there is nothing else to say, and they keep a view known
    // to be quiet apart from a picture that was not read.
    if (!labels.isEmpty())
        parts << QStringLiteral("the scene shows ") + labels.join(QStringLiteral(", "));
    else if (parts.isEmpty() && readings.knowsSubjects())
        parts << QStringLiteral("The view is quiet with nothing notable in frame");
    else if (parts.isEmpty())
        parts << QStringLiteral("No on-device vision reading of this camera's picture");
    QStringList tags;
    if (people >= 1)
        tags << QStringLiteral("PRESENCE");
    if (!animals.isEmpty())
        tags << QStringLiteral("ANIMAL");
    for (const QString &l : labels)
        tags << l.toUpper();
    // match and count_delta are fixed, so a summary made without a model never reports a match or
    // adds to a count. The cut to six tags matches the most there can be: PRESENCE, ANIMAL and
    // four labels.
    const QJsonObject reply{
        {"observation", parts.join(QStringLiteral("; ")) + u'.'},
        {"delta", "NONE"},
        {"match", false},
        {"subject", ""},
        {"count_delta", 0},
        {"priority", people >= 1 ? 1 : 0},
        {"tags", QJsonArray::fromStringList(tags.mid(0, 6))},
    };
    return QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact));
}
