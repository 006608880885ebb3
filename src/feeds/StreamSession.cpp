#include "feeds/StreamSession.h"
#include "feeds/CameraFeed.h"
#include "feeds/NetworkStream.h"
#include "feeds/UrlText.h"
#include "platform/Delay.h"
#include "platform/SystemProxy.h"
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

Q_LOGGING_CATEGORY(lcStream, "kestrel.stream", QtInfoMsg)

namespace {
// Bytes Qt may hold for a reply before it stops reading the socket: a peer
// faster than the decoder is slowed by TCP instead of filling memory.
constexpr qint64 replyBufferLimit = 2 * 1024 * 1024;

Delay &timerDelay()
{
    static TimerDelay shared;
    return shared;
}
} // namespace

StreamSession::StreamSession(CameraFeed *feed, QUrl url, Delay *delay, int stallLimitMs)
    : feed(feed), url(std::move(url)), delay(delay ? delay : &timerDelay()),
      frames(feed), attempts(feed->watch())
{
    sinceStart.start();
    feed->watch().setStallFloorMs(stallLimitMs);
    // A child, so it moves to the stream thread with the session.
    stallTimer = new QTimer(this);
    stallTimer->setSingleShot(true);
    connect(stallTimer, &QTimer::timeout, this, &StreamSession::stallCheck);
}

StreamSession::~StreamSession()
{
    if (netTask)
        delete netTask.data();
}

void StreamSession::requestStart()
{
    stopped = false;
    QMetaObject::invokeMethod(this, [this] { startNetwork(url); }, Qt::QueuedConnection);
}

void StreamSession::requestStop()
{
    stopped = true;
    QMetaObject::invokeMethod(this, [this] {
        if (netTask)
            drop(netTask);
    }, Qt::QueuedConnection);
}

void StreamSession::requestLens(bool front)
{
    QMetaObject::invokeMethod(this, [this, front] {
        const auto lens = NetworkStream::lensURL(url, front);
        if (!lens)
            return;
        SystemProxy::whenReady(*lens, this, [this, lens = *lens] {
            QNetworkReply *reply = network()->get(QNetworkRequest(lens));
            connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        });
    }, Qt::QueuedConnection);
}

QNetworkAccessManager *StreamSession::network()
{
    if (!nam)
        nam = new QNetworkAccessManager(this);
    return nam;
}

void StreamSession::startNetwork(const QUrl &target)
{
    const quint64 mine = ++attempt;
    // A restart replaces the running request instead of reading two at once.
    if (netTask)
        drop(netTask);
    // The desktop's proxy is asked here, outside Qt's proxy lock, so streams
    // waiting on a slow one wait side by side; a stop or a newer start while
    // it is asked makes this start stale.
    SystemProxy::whenReady(target, this, [this, target, mine] {
        if (!stopped && mine == attempt)
            send(target);
    });
}

void StreamSession::send(const QUrl &target)
{
    frames.restart();
    decided = false;
    attempts.opened(elapsedMs());

    QUrl requestURL = target;
    pendingH264 = false;
    if (attemptH264) {
        if (auto variant = NetworkStream::h264Variant(target)) {
            requestURL = *variant;
            pendingH264 = true;
        }
    }
    qCDebug(lcStream) << "open" << redactedURL(requestURL);
    QNetworkRequest request(requestURL);
    QNetworkReply *reply = network()->get(request);
    reply->setReadBufferSize(replyBufferLimit);
    netTask = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        if (reply == netTask && !decided)
            decide();
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply == netTask)
            onReadyRead();
    });
    // Queued: the end is handled once the reply is out of its own signal.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onFinished(reply); }, Qt::QueuedConnection);
    armStall();
}

void StreamSession::armStall()
{
    stallTimer->start(int(std::max<qint64>(1, attempts.silenceLeftMs(elapsedMs()))));
}

// A camera that sends a picture every 10 s is no stalled one: the limit
// follows its pace, read afresh when the wait ends.
void StreamSession::stallCheck()
{
    if (!netTask)
        return;
    if (attempts.stalled(elapsedMs())) {
        qCDebug(lcStream) << "no picture for" << attempts.silentForMs(elapsedMs()) << "ms - ending the stream";
        cutForSilence();
        return;
    }
    armStall();
}

void StreamSession::cutForSilence()
{
    stallTimer->stop();
    const bool again = attempts.ended(true);
    drop(netTask);
    if (again)
        startNetwork(url);
    else
        scheduleReconnect();
}

void StreamSession::decide()
{
    decided = true;
    QNetworkReply *reply = netTask;
    const QString contentType = QString::fromLatin1(reply->rawHeader("Content-Type")).toLower();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!pendingH264)
        return; // the feed URL itself: MJPEG whatever the status
    if (status == 200 && contentType.contains(QLatin1String("h264"))) {
        frames.useH264();
        return;
    }
    qCDebug(lcStream) << "no H.264 at" << redactedURL(reply->url()) << "status" << status << "- reading MJPEG";
    attemptH264 = false;
    drop(reply);
    // Not from inside the reply's own signal.
    QMetaObject::invokeMethod(this, [this] {
        if (!stopped && !netTask)
            startNetwork(url);
    }, Qt::QueuedConnection);
}

// Ends a request without raising an error on it. A reply reports one error
// only, and its network thread may already have queued one (a short 404 that
// arrived whole, a peer that closed): abort() would then meet it and Qt warns.
// Deleting the reply cancels the transfer without an error of ours.
void StreamSession::drop(QNetworkReply *reply)
{
    if (reply == netTask)
        netTask = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    reply->deleteLater();
}

void StreamSession::onReadyRead()
{
    if (!decided)
        decide();
    if (!netTask)
        return;
    const quint64 before = frames.shownCount();
    frames.consume(netTask->readAll());
    // Either ends the connection as a fault; the usual retry follows.
    if (frames.broken()) {
        qCDebug(lcStream) << "broken H.264 record length - ending the stream";
        endAsFault();
    } else if (frames.shownCount() != before) {
        attempts.picture(elapsedMs());
        armStall();
    } else if (attempts.stalled(elapsedMs())) {
        qCDebug(lcStream) << "bytes but no picture - ending the stream";
        cutForSilence();
    }
}

// Ends the running request the way a failed one ends: FAULT, then a retry.
void StreamSession::endAsFault()
{
    stallTimer->stop();
    attempts.ended(false);
    drop(netTask);
    scheduleReconnect();
}

void StreamSession::onFinished(QNetworkReply *ended)
{
    ended->deleteLater();
    if (ended != netTask)
        return; // replaced or torn down: its end means nothing now
    netTask = nullptr;
    stallTimer->stop();
    attempts.ended(false);
    // Error codes only: Qt's error texts quote the URL with its password.
    qCDebug(lcStream) << "ended" << redactedURL(ended->url())
                      << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(ended->error());
    if (stopped)
        return;
    scheduleReconnect();
}

void StreamSession::scheduleReconnect()
{
    if (stopped)
        return;
    const quint64 scheduled = attempt;
    QPointer<StreamSession> self(this);
    // Status and the wait are armed on the main thread, where the feed and
    // the delay service live.
    QMetaObject::invokeMethod(feed, [f = feed, self, d = delay, scheduled] {
        if (!self || self->stopped)
            return;
        f->setStatus(CameraFeed::Status::fault);
        const double wait = double(f->watch().retryWaitMs(qint64(NetworkStream::reconnectDelay * 1000))) / 1000.0;
        d->after(wait, self, [self, scheduled] {
            if (self)
                QMetaObject::invokeMethod(self, [self, scheduled] { self->reconnectFired(scheduled); },
                                          Qt::QueuedConnection);
        });
    }, Qt::QueuedConnection);
}

void StreamSession::reconnectFired(quint64 scheduledAttempt)
{
    // A stop, or a newer request since, makes this restart stale.
    if (stopped || scheduledAttempt != attempt)
        return;
    startNetwork(url);
}
