/*
 * Answers the operator's questions about the camera system through a cloud chat model. ask checks
 * the question, freezes the state it depends on and starts answer, which prepares the current
 * frame and the day's log off the main thread, has call talk to the service, then turns cited tags
 * back into saved frames. The busy flag spans that whole path and admits one question at a time.
 * Each coroutine must test its QPointer after a wait before using the object again.
 */
#include "missions/ChatEngine.h"
#include "core/DeviceManager.h"
#include "feeds/CameraFeed.h"
#include "feeds/Jpeg.h"
#include "intel/ChatCompletions.h"
#include "intel/CloudAnalyst.h"
#include "intel/IntelEngine.h"
#include "intel/ModelCatalog.h"
#include "missions/ChatText.h"
#include "missions/MissionStore.h"
#include "missions/Words.h"
#include "ops/OpsEngine.h"
#include "platform/Clock.h"
#include "platform/Delay.h"
#include "platform/Places.h"
#include "platform/Platform.h"
#include <QCoro/QCoroFuture>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

namespace {
// Limits how many saved frames are listed for the model, so tags run from E1 to E40 at most.
constexpr int libraryCap = 40;
// Counts messages, not question and answer pairs, and includes the question being asked.
constexpr int historyTurns = 10;
constexpr int frameWidth = 640;
constexpr int frameQuality = 50;
const QString heading = QStringLiteral("\n\nSYSTEM STATE & HISTORY:\n");

// Cuts rather than rounds: 0.999 gives 99, and only a full 1.0 reads as 100.
QString pct(double fraction) { return QString::number(qint64(std::trunc(fraction * 100))); }

// Runs on a worker thread and touches no engine state. A file that can't be opened gives nothing,
// which sends recentLog to its fallback; that is not the same as an empty text.
std::optional<QString> readLogFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return ChatText::keptLog(file.readAll());
}

// The analysed camera's frame as base64 JPEG; made off the main thread.
std::optional<QByteArray> frameOf(const FeedPicture &picture, bool night)
{
    // A picture that yields no image or no JPEG gives nothing, and the question then goes out
    // without a frame.
    const QImage image = DeviceManager::analysisImageOf(picture, night, frameWidth);
    if (image.isNull())
        return std::nullopt;
    const QByteArray jpeg = Jpeg::encode(image, frameQuality);
    if (jpeg.isEmpty())
        return std::nullopt;
    return jpeg.toBase64();
}
} // namespace

// The E-tags asked for here are the ones buildContext prints and extractEvidence resolves, so a
// change to their form has to be made in all of these places.
const QString ChatEngine::systemPrompt = QStringLiteral(
    "You are KESTREL's assistant. You can see the user's home-surveillance system: live camera state, occupancy, the "
    "AI scene read, and the full activity log of everything that has happened today. Answer the user's question using "
    "ONLY this data plus the attached current frame. Be direct and specific — cite times and camera names from the log "
    "when relevant. If the data doesn't contain the answer, say so plainly; never invent events. Keep answers short "
    "unless asked for detail. When specific saved frames in the EVIDENCE LIBRARY back up your answer, finish your "
    "reply with a separate final line formatted EXACTLY as `EVIDENCE: E1, E3` — list the most relevant frames first, "
    "at most 4. Only cite frames that genuinely support what you said; if none apply, omit the line entirely. Never "
    "mention the E-tags anywhere else in your prose.");

// Starts with a blank because call joins it straight onto the prompt.
const QString ChatEngine::hindiSuffix = QStringLiteral(
    " Reply in casual spoken Hindi written in DEVANAGARI script (बोलचाल वाली हिंदी); everyday English tech words may "
    "stay in Latin script where natural. The EVIDENCE line stays in English exactly as specified.");

const QString ChatEngine::noKeyText = QStringLiteral(
    "Cloud AI is off. Add an OpenRouter key at ~/.config/kestrel/openrouter.key to enable chat.");

ChatEngine::ChatEngine(const Platform &platform, QObject *parent) : QObject(parent), platform(platform) {}

QString ChatEngine::freeModel() { return ModelCatalog::free().id; }

// The flag is also the gate in ask: while it is set, new questions are refused.
void ChatEngine::setThinking(bool value)
{
    if (busy == value)
        return;
    busy = value;
    emit thinkingChanged();
}

void ChatEngine::append(const Msg &m)
{
    transcript.append(m);
    emit messagesChanged();
}

// Clearing while an answer is on its way doesn't cancel it. The history was copied when the
// question was asked, and the reply is still appended to the emptied transcript.
void ChatEngine::clear()
{
    if (transcript.isEmpty())
        return;
    transcript.clear();
    emit messagesChanged();
}

// ---- The day as text -----------------------------------------------------------

QString ChatEngine::buildContext(const QList<Snapshot> &evidence, const QString &log) const
{
    // Without a manager there is no state to describe, so the model gets the log text alone as
    // context.
    if (!manager)
        return {};
    const DeviceManager &m = *manager;
    const QLocale locale;
    QString s = QStringLiteral("CURRENT TIME: ") +
                locale.toString(platform.clock->now(), QStringLiteral("ddd dd MMM, HH:mm:ss")) + u'\n';
    s += QStringLiteral("CAMERAS (") + QString::number(m.feeds().size()) + QStringLiteral("):\n");
    for (const CameraFeed *f : m.feeds()) {
        s += QStringLiteral("  - ") + f->shortCode() + QStringLiteral(" \"") + f->humanName() + QStringLiteral("\": ") +
             CameraFeed::statusText(f->status()) + QStringLiteral(", ") + f->resolution() + QStringLiteral(", motion ") +
             pct(f->motion()) + QStringLiteral("%, light ") + pct(f->luma()) + u'%';
        if (f->hasAudio())
            s += QStringLiteral(", audio ") + QString::number(qint64(std::trunc(f->audioDB()))) + QStringLiteral("dB");
        s += f->nightOn() ? QStringLiteral(", night-vision ON\n") : QStringLiteral("\n");
    }
    // The frame count covers all saved snapshots, not just those listed in the evidence library
    // below.
    s += QStringLiteral("OCCUPANCY: now ") + QString::number(m.ops()->currentPeople()) + QStringLiteral(", peak ") +
         QString::number(m.ops()->peakPeople()) + QStringLiteral(". Auto-save ") +
         (m.armed() ? QStringLiteral("ARMED") : QStringLiteral("STANDBY")) + QStringLiteral(". Evidence on disk: ") +
         QString::number(m.snapshots().size()) + QStringLiteral(" frames, ") + QString::number(m.clipCount()) +
         QStringLiteral(" clips.\n");
    const IntelEngine *intel = m.intel();
    if (intel->humanPresent())
        s += QStringLiteral("VISION: ") + QString::number(intel->humanCount()) + QStringLiteral(" person(s) in view. ");
    if (const QStringList animals = intel->animalsInView(); !animals.isEmpty())
        s += QStringLiteral("Animals: ") + animals.join(QStringLiteral(", ")) + QStringLiteral(". ");
    const MissionStore *store = m.mission();
    s += QStringLiteral("\nACTIVE MISSION: \"") + store->active().name +
         QStringLiteral("\" — the operator told Kestrel to watch for: ") + store->directive() + u'\n';
    if (store->countsThings())
        s += QStringLiteral("MISSION TALLY: ") + QString::number(store->count()) + u' ' + store->countLabel() +
             QStringLiteral(" counted today.\n");
    if (!store->events().isEmpty()) {
        s += QStringLiteral("RECENT MISSION MATCHES:\n");
        for (const MissionEvent &e : store->events().mid(0, 10))
            s += QStringLiteral("  ") + locale.toString(e.date, QStringLiteral("HH:mm:ss")) + u' ' + e.source +
                 QStringLiteral(" — ") + e.subject + QStringLiteral(" (P") + QString::number(e.priority) +
                 QStringLiteral(")\n");
    }
    QStringList labels;
    for (const SceneLabel &l : intel->labels().mid(0, 5))
        labels << l.name;
    const QString joined = labels.join(QStringLiteral(", "));
    if (!joined.isEmpty())
        s += QStringLiteral("Scene reads as: ") + joined + QStringLiteral(".\n");
    if (const std::optional<QString> report = m.analyst()->report())
        s += QStringLiteral("LATEST AI SCENE READ: ") + *report + QStringLiteral(" (threat ") +
             QString::number(m.analyst()->threat()) + QStringLiteral("/10)\n");
    if (!evidence.isEmpty()) {
        s += QStringLiteral("\nEVIDENCE LIBRARY (saved frames you may cite; most recent first):\n");
        // Tags count from 1 while the list counts from 0, so evidence[0] is E1. The order must
        // stay that of the list later given to extractEvidence, or citations would point at the
        // wrong frames.
        for (qsizetype i = 0; i < evidence.size(); ++i)
            s += QStringLiteral("  [E") + QString::number(i + 1) + QStringLiteral("] ") +
                 locale.toString(evidence[i].date, QStringLiteral("HH:mm:ss")) + u' ' + evidence[i].code + u' ' +
                 evidence[i].trigger + u'\n';
    }
    // The log has to stay the last part. ask passes an empty one and answer appends the real text
    // to the result, which only works while nothing follows it.
    s += QStringLiteral("\nACTIVITY LOG (most recent last):\n") + log;
    return s;
}

QCoro::Task<QString> ChatEngine::recentLog() const
{
    const QPointer<const ChatEngine> self(this);
    // The path is built before the wait, so the file is that of the day on which reading began,
    // even if midnight passes meanwhile.
    const QString path = platform.places->evidenceDir() + QStringLiteral("/activity-") +
                         platform.clock->now().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
    QFuture<std::optional<QString>> reading = QtConcurrent::run(readLogFile, path);
    const std::optional<QString> kept = co_await reading;
    if (kept)
        co_return *kept;
    // The fallback needs the live manager, and either object may have gone during the read. The
    // file's text above needs neither, so it is returned without this test.
    if (!self || !self->manager)
        co_return QStringLiteral("(no log yet)");
    QStringList texts;
    // Takes the first 120 entries and reverses them by prepending: a, b, c comes out as c, b, a,
    // to suit the heading's promise that the most recent is last.
    for (const ActivityEntry &e : self->manager->activity().mid(0, 120))
        texts.prepend(e.text);
    co_return texts.join(u'\n');
}

// ---- Asking ------------------------------------------------------------------------

bool ChatEngine::ask(const QString &raw)
{
    const QString question = Words::trimBlanks(raw);
    // False means the question was not taken: it was blank, or another is still being answered.
    if (question.isEmpty() || busy)
        return false;
    // Appended before the key is looked up, so the question shows in the transcript even without
    // one, and before the history is cut, which relies on it being the last entry.
    append(Msg(QStringLiteral("user"), question));
    const std::optional<QString> key = ChatCompletions(platform).apiKey();
    if (!key) {
        append(Msg(QStringLiteral("assistant"), noKeyText));
        // The question counts as taken, with a fixed text as its answer. The busy flag was never
        // set, so the next question can follow at once.
        return true;
    }
    // Set before answer starts. That coroutine clears it after appending the reply, and its early
    // exits happen only when the engine itself is gone.
    setThinking(true);

    // Everything the answer depends on is fixed now, at the moment of asking.
    const QList<Snapshot> library = manager ? manager->snapshots().mid(0, libraryCap) : QList<Snapshot>();
    const QString head = buildContext(library, QString());
    const bool hindi = manager && manager->narration() == DeviceManager::Narration::hindi;
    const QString model = manager ? manager->mission()->adjudicatorModel() : ModelCatalog::defaultAdjudicator();
    QList<QMap<QString, QString>> history;
    // With 13 messages this starts at index 3 and takes the last ten; with 4, the maximum turns -6
    // into 0 and all are taken.
    for (const Msg &m : transcript.mid(std::max<qsizetype>(0, transcript.size() - historyTurns)))
        history.append({{QStringLiteral("role"), m.role == u"user" ? QStringLiteral("user") : QStringLiteral("assistant")},
                        {QStringLiteral("content"), m.text}});
    // The task is not awaited. A QCoro task starts at once, so answer runs inside this call up to
    // its first wait and then continues from the event loop.
    answer(question, *key, model, hindi, library, head, history);
    return true;
}

QCoro::Task<> ChatEngine::answer(const QString &questionRef, const QString &keyRef, const QString &modelRef, bool hindi,
                                 const QList<Snapshot> &libraryRef, const QString &headRef,
                                 const QList<QMap<QString, QString>> &historyRef)
{
    // The parameters refer to locals of ask, which are gone once ask returns. They must be copied
    // here, before the first wait.
    const QString question = questionRef, key = keyRef, model = modelRef, head = headRef;
    const QList<Snapshot> library = libraryRef;
    const QList<QMap<QString, QString>> history = historyRef;
    const QPointer<ChatEngine> self(this);

    // The picture and night setting are taken before any wait, so they belong to the same moment
    // as the state text in head.
    FeedPicture picture;
    bool night = false;
    if (manager) {
        if (CameraFeed *feed = manager->analysisSource()) {
            picture = feed->newestPicture();
            night = feed->nightOn();
        }
    }
    std::optional<QByteArray> frame;
    if (!picture.isNull()) {
        QFuture<std::optional<QByteArray>> making = QtConcurrent::run(frameOf, picture, night);
        frame = co_await making;
        if (!self)
            co_return;
    }
    auto reading = recentLog();
    const QString log = co_await reading;
    if (!self)
        co_return;

    // The joined text is a temporary that dies at the end of this statement. That holds because
    // call starts at once and has built its request from it before first waiting; call must not
    // read context after a wait.
    auto asking = call(model, key, head + log, question, frame, hindi, history);
    const QString reply = co_await asking;
    if (!self)
        co_return;
    // The library is the copy made when asking, so the tags still match even if new frames were
    // saved in the meantime.
    const auto [text, frames] = extractEvidence(reply, library);
    // The reply is in the transcript before the flag drops, so whoever reacts to thinkingChanged
    // already finds it there.
    append(Msg(QStringLiteral("assistant"), text, frames));
    setThinking(false);
    if (manager)
        manager->ops()->speakNow(text);
}

// Returns text fit to show in every case: the model's reply or a sentence explaining the failure.
// Errors are not told apart from answers by the caller, so they too land in the transcript and are
// spoken.
QCoro::Task<QString> ChatEngine::call(const QString &model, const QString &key, const QString &context,
                                      const QString &question, const std::optional<QByteArray> &frameB64, bool hindi,
                                      const QList<QMap<QString, QString>> &historyRef)
{
    const QPointer<ChatEngine> self(this);
    const ChatCompletions cloud(platform);
    ChatRequest request;
    request.key = key;
    request.maxTokens = 600;
    request.temperature = 0.3;
    request.timeoutSeconds = timeoutSeconds;
    request.messages.append(ChatCompletions::message(
        QStringLiteral("system"), systemPrompt + (hindi ? hindiSuffix : QString()) + heading + context));
    // Stops one short because the last history entry is the question itself, which follows below
    // together with the frame. Of ten entries, nine are sent here. An empty history skips the
    // loop.
    for (qsizetype i = 0; i + 1 < historyRef.size(); ++i)
        request.messages.append(ChatCompletions::message(historyRef[i].value(QStringLiteral("role")),
                                                         historyRef[i].value(QStringLiteral("content"))));
    request.messages.append(ChatCompletions::messageWithImage(QStringLiteral("user"), question, frameB64));
    const QStringList candidates = ChatCompletions::candidates(model);
    const QString credits = cloud.serviceURL().toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                                        QUrl::RemoveUserInfo | QUrl::StripTrailingSlash) +
                            QStringLiteral("/settings/credits");

    for (qsizetype i = 0; i < candidates.size(); ++i) {
        request.model = candidates[i];
        const bool last = i == candidates.size() - 1;
        // The attempt count starts afresh for each candidate model.
        for (int attempt = 0;; ++attempt) {
            auto sending = cloud.send(request);
            const ChatReply reply = co_await sending;
            // This empty text is never shown, since answer makes the same test before using the
            // reply.
            if (!self)
                co_return QString();
            // A failed transfer ends the call at once; neither a retry nor another candidate is
            // tried.
            if (reply.transferFailed())
                co_return QStringLiteral("Network error: ") + reply.transferError;
            switch (reply.status) {
            case 200:
                if (reply.content)
                    co_return reply.content->trimmed();
                if (reply.errorMessage)
                    co_return QStringLiteral("OpenRouter error: ") + *reply.errorMessage;
                co_return QStringLiteral("Couldn't reach the AI just now — try again.");
            case 401:
                co_return QStringLiteral("OpenRouter rejected the API key — update ~/.config/kestrel/openrouter.key.");
            case 402:
                // Another candidate may still answer when this one can't be paid for. The break
                // leaves only the switch, and the one after the switch then leaves the attempt
                // loop.
                if (!last)
                    break;
                co_return QStringLiteral("OpenRouter is out of credits — top up at ") + credits + u'.';
            case 429:
                // Each candidate gets up to three sends, with a pause of 1.5 after the first and
                // 3.0 after the second. The continue below repeats the attempt loop with the same
                // model.
                if (attempt < 2) {
                    auto waiting = platform.delay->sleep(attempt == 0 ? 1.5 : 3.0, this);
                    co_await waiting;
                    if (!self)
                        co_return QString();
                    continue;
                }
                if (!last)
                    break;
                co_return QStringLiteral("OpenRouter rate limit hit — wait a moment and try again.");
            // Any other status is final, whichever candidate gave it.
            default: {
                const QString code = QString::number(reply.status);
                if (reply.errorMessage)
                    co_return QStringLiteral("OpenRouter error (HTTP ") + code + QStringLiteral("): ") +
                        *reply.errorMessage;
                co_return QStringLiteral("OpenRouter error (HTTP ") + code + QStringLiteral(") — try again.");
            }
            }
            break; // on to the next candidate
        }
    }
    // Reached only when there are no candidates, because the last one returns in every branch
    // above.
    co_return QStringLiteral("Couldn't reach the AI just now — try again.");
}

std::pair<QString, QList<Snapshot>> ChatEngine::extractEvidence(const QString &text, const QList<Snapshot> &library)
{
    // The size is passed along because the indexes that come back are used on library directly,
    // with no further check. They count from 0, unlike the tags.
    const ChatText::Cited cited = ChatText::evidence(text, library.size());
    QList<Snapshot> frames;
    for (int i : cited.frames)
        frames.append(library[i]);
    return {cited.text, frames};
}
