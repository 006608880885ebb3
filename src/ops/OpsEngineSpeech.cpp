// The voices of OpsEngine: the cloud voice, `edge-tts` and the system voice,
// and the one queue they all play through.
#include "core/DeviceManager.h"
#include "ops/OpsEngine.h"
#include "ops/SoundKit.h"
#include "ops/TextReader.h"
#include "platform/AudioDecode.h"
#include "platform/AudioOutput.h"
#include "platform/Clock.h"
#include "platform/ChildProcess.h"
#include "platform/Defaults.h"
#include "platform/Delay.h"
#include "platform/Places.h"
#include "platform/Platform.h"
#include "platform/SmallFile.h"
#include "platform/SpeechSynth.h"
#include "platform/SystemProxy.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QThreadPool>
#include <QUuid>
#include <QtConcurrent>

namespace {
const QString cloudVoiceKey = QStringLiteral("cloudVoiceURL");
const QString cloudVoiceDefault = QStringLiteral("https://api.elevenlabs.io");
const QString cloudVoiceId = QStringLiteral("21m00Tcm4TlvDq8ikWAM");
constexpr qint64 taintMs = 1500;
// Far more than any spoken line takes as MP3.
constexpr qint64 maxSpeechBytes = 16 << 20;
constexpr double cueWait = 0.2;
constexpr double systemVoiceDeferral = 0.7;
// Lines kept for queuedSpeech().
constexpr qsizetype maxHistory = 50;

// QHostAddress parses literal addresses and does not look names up, so "localhost" has to be
// compared as text. Any other host name gives a null address and counts as remote.
bool isLoopback(const QString &host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}
} // namespace

// The order matters: running work is stopped or waited for while the members it uses still exist.
// Disconnecting the processes keeps their destruction from calling edgeEnded() on an engine that
// is already partly gone.
OpsEngine::~OpsEngine()
{
    // A text read still running finishes while the engine is whole.
    reader.reset();
    // Child processes die with the engine; their files must not stay behind.
    for (QProcess *p : findChildren<QProcess *>())
        p->disconnect(this);
    // edgeFiles holds the files of lines that have not yet reached edgeEnded(), which removes its
    // own.
    for (const QString &file : std::as_const(edgeFiles))
        QFile::remove(file);
    if (renderQueue) {
        // Renders not yet started are dropped, then the running one is waited for, since it still
        // uses the synthesizer.
        renderQueue->clear();
        renderQueue->waitForDone();
    }
}

QStringList OpsEngine::defaultEdgePlaces()
{
    return {QDir::homePath() + "/.local/bin/edge-tts", QStringLiteral("/usr/local/bin/edge-tts"),
            QStringLiteral("/usr/bin/edge-tts")};
}

// With a line that ended at 10,000 ms, the microphone counts as tainted up to 11,499 ms and is
// usable again at 11,500 ms.
bool OpsEngine::audioTainted() const
{
    if (tracker.playing)
        return true;
    return platform.clock->msSince(tracker.lastEndMs) < taintMs;
}

// The outer optional records that the lookup was made, the inner one whether a key was found. A
// missing key is remembered too, so a key file added later has no effect on this engine.
const std::optional<QString> &OpsEngine::elevenKey()
{
    if (!resolvedKey) {
        std::optional<QString> key;
        if (platform.places)
            if (const auto bytes = readSmallFile(platform.places->configFile(QStringLiteral("elevenlabs.key")), 4096)) {
                // Trimming takes off the line break an editor leaves at the end, which must not
                // get into the request header. A file of nothing but white space counts as no key.
                const QString text = QString::fromUtf8(*bytes).trimmed();
                if (!text.isEmpty())
                    key = text;
            }
        resolvedKey = key;
    }
    return *resolvedKey;
}

// Resolved once, like elevenKey(): a setEdgePlaces() call after the first lookup changes nothing.
const std::optional<QString> &OpsEngine::edgeBin()
{
    if (!resolvedEdge) {
        std::optional<QString> found;
        for (const QString &path : std::as_const(edgePlaces)) {
            const QFileInfo info(path);
            // Directories usually carry the execute bit as well, hence the isFile() test.
            if (info.isFile() && info.isExecutable()) {
                found = path;
                break;
            }
        }
        resolvedEdge = found;
    }
    return *resolvedEdge;
}

// Returns an empty URL when the setting cannot be used, which speakEleven() takes as the sign to
// use the system voice.
QUrl OpsEngine::cloudVoiceEndpoint() const
{
    const QString base = platform.defaults ? platform.defaults->stringValue(cloudVoiceKey).value_or(cloudVoiceDefault)
                                           : cloudVoiceDefault;
    QUrl url(base, QUrl::StrictMode);
    // The key travels in a header: only over TLS, or to this computer.
    const bool safe = url.scheme() == "https" || (url.scheme() == "http" && isLoopback(url.host()));
    if (!url.isValid() || url.host().isEmpty() || !safe)
        return {};
    // Trailing slashes are cut so that the join never doubles them: a base path of "/tts//"
    // becomes "/tts" before the fixed part is added. A query in the setting is replaced.
    QString path = url.path();
    while (path.endsWith('/'))
        path.chop(1);
    url.setPath(path + "/v1/text-to-speech/" + cloudVoiceId);
    url.setQuery(QStringLiteral("output_format=mp3_44100_128"));
    return url;
}

// Each line counted in pending must leave through exactly one lineDone(), either when its clip
// ends or when speakSystem() has nothing to play. A path that missed it would hold one of the
// three places for good, and three such lines would silence all speech. A line refused here is
// neither kept in the history nor signalled.
void OpsEngine::enqueueSpeech(const QString &line)
{
    if (tracker.pending >= maxPending)
        return;
    speechQueue.append(line);
    if (speechQueue.size() > maxHistory)
        speechQueue.remove(0, speechQueue.size() - maxHistory);
    emit speechQueued(line);
    // Without an output nothing can sound: the line ends here.
    if (!platform.audio)
        return;
    // Counted before a voice is chosen, because speakSystem() can call lineDone() before it
    // returns. Counting afterwards would leave that line pending forever.
    ++tracker.pending;
    if (elevenKey())
        speakEleven(line);
    else if (edgeBin())
        speakEdge(line);
    else
        speakSystem(line);
}

// Any failure, from an unusable URL to audio that does not decode, goes straight to the system
// voice; `edge-tts` is not tried in between.
void OpsEngine::speakEleven(const QString &line)
{
    const QUrl url = cloudVoiceEndpoint();
    if (url.isEmpty()) {
        speakSystem(line);
        return;
    }
    if (!network)
        network = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setRawHeader("xi-api-key", elevenKey()->toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(cloudTimeoutMs);
    // The key goes to the configured host only: a redirect falls back to the system voice.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const QJsonObject body{{"text", line},
                           {"model_id", "eleven_turbo_v2_5"},
                           {"voice_settings", QJsonObject{{"stability", 0.5}, {"similarity_boost", 0.8}}}};
    const QByteArray bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
    SystemProxy::whenReady(url, this, [this, request, bytes, line] {
        QNetworkReply *reply = network->post(request, bytes);
        // Aborting makes the reply finish with an error, so an oversized answer takes the same
        // fallback as any other failure.
        connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
            if (received > maxSpeechBytes)
                reply->abort();
        });
        connect(reply, &QNetworkReply::finished, this, [this, reply, line] {
            reply->deleteLater();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            std::optional<AudioClip> clip;
            // The status is tested as well as the error, because a redirect that is not followed
            // finishes without a network error.
            if (reply->error() == QNetworkReply::NoError && status == 200)
                if (const QByteArray mp3 = reply->read(maxSpeechBytes); !mp3.isEmpty())
                    clip = decodeMp3(mp3);
            if (clip && !clip->isEmpty())
                speechReady({line, *clip, SpeechVoice::cloud});
            else
                speakSystem(line);
        });
    });
}

// Called only once edgeBin() has found a program, since its result is dereferenced below.
void OpsEngine::speakEdge(const QString &line)
{
    const QString dir = platform.places ? platform.places->privateTempDir() : QString();
    if (dir.isEmpty()) {
        speakSystem(line);
        return;
    }
    const bool hindi = manager && manager->narration() == DeviceManager::Narration::hindi;
    const QString voice = hindi ? QStringLiteral("hi-IN-SwaraNeural") : QStringLiteral("en-IN-NeerjaNeural");
    const QString file = dir + "/kestrel-tts-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".mp3";
    // Registered before the process starts, so the destructor can remove the file however far the
    // program got.
    edgeFiles.insert(file);
    auto *process = new QProcess(this);
    process->setProgram(*edgeBin());
    // One argument "--text=<line>": a line that begins with "-" stays text.
    process->setArguments({"--voice", voice, "--text=" + line, "--write-media", file});
    // Nothing reads the program's output, and QProcess would otherwise keep it in memory.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    ChildProcess::prepare(*process);
    connect(process, &QProcess::finished, this, [this, process, file, line](int code, QProcess::ExitStatus status) {
        edgeEnded(process, status == QProcess::NormalExit && code == 0 && !process->property("timedOut").toBool(),
                  file, line);
    });
    // A process that fails to start never emits finished, so this is the only report of it. Other
    // errors are left to the finished handler.
    connect(process, &QProcess::errorOccurred, this, [this, process, file, line](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            edgeEnded(process, false, file, line);
    });
    // Killing the process makes it emit finished, which takes the line on to the fallback. The
    // state test covers a process that has already ended and is waiting to be deleted.
    platform.delay->after(edgeTimeout, process, [process] {
        if (process->state() == QProcess::NotRunning)
            return;
        process->setProperty("timedOut", true);
        process->kill();
    });
    process->start();
}

// Disconnecting first makes sure that one process settles its line once. The process is deleted
// later because this runs inside one of its own signals.
void OpsEngine::edgeEnded(QProcess *process, bool ok, const QString &file, const QString &line)
{
    process->disconnect(this);
    process->deleteLater();
    QByteArray bytes;
    if (ok)
        if (const auto read = readSmallFile(file, maxSpeechBytes))
            bytes = *read;
    // The audio is in memory now, whatever happened.
    QFile::remove(file);
    edgeFiles.remove(file);
    const std::optional<AudioClip> clip = bytes.isEmpty() ? std::nullopt : decodeMp3(bytes);
    if (clip && !clip->isEmpty())
        speechReady({line, *clip, SpeechVoice::edge});
    else
        speakSystem(line);
}

// The last voice in the chain: when it has no synthesizer or renders nothing, the line is given up
// and its pending place freed.
void OpsEngine::speakSystem(const QString &line)
{
    SpeechSynth *synth = platform.speech;
    if (!synth) {
        lineDone();
        return;
    }
    if (!renderQueue) {
        renderQueue = new QThreadPool(this);
        // A single thread keeps the renders in the order they were asked for.
        renderQueue->setMaxThreadCount(1);
    }
    const QPointer<OpsEngine> self(this);
    // Rendering takes a moment; the main thread keeps going meanwhile.
    (void)QtConcurrent::run(renderQueue, [self, synth, line] {
        std::optional<AudioClip> clip = synth->render(line);
        // The result is posted to the application object, which outlives the engine in normal use,
        // and self is tested only on the main thread. The worker itself never touches the engine.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, line, clip = std::move(clip)] {
                if (!self)
                    return;
                if (clip && !clip->isEmpty())
                    self->speechReady({line, *clip, SpeechVoice::system});
                else
                    self->lineDone();
            },
            Qt::QueuedConnection);
    });
}

// Lines queue in the order their audio arrives, so a line with a quick render can overtake an
// earlier one still waiting for the network.
void OpsEngine::speechReady(ReadySpeech item)
{
    ready.push_back(std::move(item));
    pumpSpeech();
}

// Runs when a clip becomes ready, when a clip ends and when a wait is over. It starts one clip at
// most, and returns at once if one is sounding or a wait is under way.
void OpsEngine::pumpSpeech()
{
    if (sounding || ready.empty() || pumpWaiting || !platform.audio)
        return;
    ReadySpeech &next = ready.front();
    if (SoundKit::shared && SoundKit::shared->busy()) {
        // A recorded voice waits for the cue to end; the system voice waits
        // once, briefly, and then speaks over it.
        double wait = 0;
        if (next.voice != SpeechVoice::system)
            wait = cueWait;
        else if (!next.deferred) {
            // next refers to the entry still in the queue, so the mark survives until the next
            // pump, which then plays the line even if the cue goes on.
            next.deferred = true;
            wait = systemVoiceDeferral;
        }
        if (wait > 0) {
            // Keeps clips that arrive during the wait from starting timers of their own.
            pumpWaiting = true;
            platform.delay->after(wait, this, [this] {
                pumpWaiting = false;
                pumpSpeech();
            });
            return;
        }
    }
    ReadySpeech item = std::move(ready.front());
    ready.pop_front();
    sounding = platform.audio->play(item.clip);
    tracker.playing = true;
    emit speechStarted(item.line, item.voice);
}

// Only the id of the clip now sounding counts; another id must not free a second pending place.
// sounding is cleared before pumpSpeech(), which would otherwise refuse to start the next clip.
void OpsEngine::speechFinished(quint64 id)
{
    if (!sounding || *sounding != id)
        return;
    sounding.reset();
    tracker.playing = false;
    tracker.lastEndMs = platform.clock->steadyMs();
    lineDone();
    pumpSpeech();
}

void OpsEngine::lineDone() { tracker.pending = std::max(tracker.pending - 1, 0); }
