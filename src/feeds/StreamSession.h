#pragma once
#include "feeds/StreamAttempts.h"
#include "feeds/StreamFramePath.h"
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QPointer>
#include <QUrl>
#include <atomic>

class CameraFeed;
class Delay;
class QNetworkAccessManager;
class QNetworkReply;

// The reading side of one network feed. Lives on the feed's stream thread:
// every member below the public API is touched on that thread only. Results
// reach the feed through its main-thread setters (queued) and ingest() (here).
class StreamSession final : public QObject
{
    Q_OBJECT
public:
    StreamSession(CameraFeed *feed, QUrl url, Delay *delay, int stallLimitMs);
    ~StreamSession() override;

    // Callable from any thread.
    void requestStart();
    void requestStop();
    void requestLens(bool front);
    void setNightOn(bool on) { frames.setNightOn(on); }

private:
    QNetworkAccessManager *network();
    void startNetwork(const QUrl &target);
    void send(const QUrl &target);
    void decide();
    void onReadyRead();
    void onFinished(QNetworkReply *ended);
    void drop(QNetworkReply *reply);
    void endAsFault();
    void scheduleReconnect();
    void reconnectFired(quint64 scheduledAttempt);
    // Ends the request once it has shown nothing for as long as the camera's
    // pace allows, checked again whenever it shows a picture.
    void armStall();
    void stallCheck();
    // Ends the running request for its silence: asked again at once after
    // pictures (see StreamAttempts), else after the retry wait.
    void cutForSilence();
    qint64 elapsedMs() const { return sinceStart.elapsed(); }

    CameraFeed *const feed;
    const QUrl url;
    Delay *const delay;
    std::atomic<bool> stopped{false};

    QNetworkAccessManager *nam = nullptr;
    QPointer<QNetworkReply> netTask;
    quint64 attempt = 0;
    // Whether the current response was judged; until then bytes count as MJPEG.
    bool decided = false;
    bool attemptH264 = true;
    bool pendingH264 = false;
    StreamFramePath frames;
    // Bytes without pictures stall too.
    StreamAttempts attempts;
    QElapsedTimer sinceStart;
    QTimer *stallTimer = nullptr;
};
