#pragma once
#include <QThread>
#include <QUrl>
#include <optional>

class CameraFeed;
class Delay;
class StreamSession;

// Owns a network feed's stream thread and the session that reads on it.
// Made and driven on the main thread by the feed.
class NetworkStream final
{
public:
    // The longest silence allowed before the request is dropped, for a camera
    // whose pace asks no more (see CameraWatch::stallLimitFor).
    static constexpr double defaultStallLimit = 10.0;
    // Pause before a stream that ended is opened again.
    static constexpr double reconnectDelay = 5.0;

    NetworkStream(CameraFeed *feed, const QUrl &url);
    ~NetworkStream();
    NetworkStream(const NetworkStream &) = delete;
    NetworkStream &operator=(const NetworkStream &) = delete;

    // Waits go through delay (a timer when null); takes effect at the next start().
    void setTiming(Delay *delay, double stallLimitSeconds = defaultStallLimit);

    void start();
    void stop();
    // Asks a companion-app phone to switch lens; the reply is ignored.
    void setPrismLens(bool front);

    // The same URL at the path /h264 without its query; none when the URL
    // cannot be taken apart.
    static std::optional<QUrl> h264Variant(const QUrl &url);
    // The companion app's lens switch: path /lens, query facing=front|back.
    static std::optional<QUrl> lensURL(const QUrl &url, bool front);

private:
    StreamSession *session();

    CameraFeed *const feed;
    const QUrl url;
    Delay *delay = nullptr;
    double stallLimit = defaultStallLimit;
    QThread thread;
    StreamSession *worker = nullptr;
};
