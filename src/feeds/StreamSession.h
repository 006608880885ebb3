#pragma once
#include "feeds/Frame.h"
#include "feeds/H264StreamDecoder.h"
#include "feeds/MjpegReassembler.h"
#include "feeds/StreamJpegDecoder.h"
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <atomic>
#include <memory>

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
    void setNightOn(bool on) { nightOn = on; }

private:
    enum class NetMode { undecided, h264, mjpeg };

    QNetworkAccessManager *network();
    void startNetwork(const QUrl &target);
    void decide();
    void onReadyRead();
    void onFinished(QNetworkReply *ended);
    void scheduleReconnect();
    void reconnectFired(quint64 scheduledAttempt);
    void handleNetworkFrame(QByteArrayView jpeg);
    void handleDecodedPixelBuffer(const FramePtr &frame);
    void show(const FramePtr &frame);

    CameraFeed *const feed;
    const QUrl url;
    Delay *const delay;
    const int stallLimitMs;
    std::atomic<bool> stopped{false};
    std::atomic<bool> nightOn{false};

    QNetworkAccessManager *nam = nullptr;
    QPointer<QNetworkReply> netTask;
    quint64 attempt = 0;
    bool decided = false;
    NetMode netMode = NetMode::undecided;
    bool attemptH264 = true;
    bool pendingH264 = false;
    bool fallingBack = false;
    std::unique_ptr<H264StreamDecoder> h264Decoder;
    MjpegReassembler netBuffer;
    StreamJpegDecoder jpeg;
    quint64 netFrameIdx = 0;
};
