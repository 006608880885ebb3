/*
 * Runs one feed's StreamSession on a thread of its own. The first start or lens request makes the
 * session, moves it to the thread and starts that; later calls reuse it and only pass requests on.
 * Teardown ends the session first, then the thread.
 */
#include "feeds/NetworkStream.h"
#include "feeds/CameraFeed.h"
#include "feeds/StreamSession.h"
#include <QUrlQuery>
#include <cmath>

NetworkStream::NetworkStream(CameraFeed *feed, const QUrl &url) : feed(feed), url(url)
{
    thread.setObjectName(feed->queueLabel());
}

NetworkStream::~NetworkStream()
{
    // Has to precede quit(): the blocking call returns only once the thread's event loop has run
    // the delete.
    if (worker) {
        // The session's network objects belong to its thread: end them there.
        QMetaObject::invokeMethod(worker, [w = worker] { delete w; }, Qt::BlockingQueuedConnection);
        worker = nullptr;
    }
    thread.quit();
    thread.wait();
}

void NetworkStream::setTiming(Delay *d, double stallLimitSeconds)
{
    delay = d;
    stallLimit = stallLimitSeconds;
}

StreamSession *NetworkStream::session()
{
    if (!worker) {
        worker = new StreamSession(feed, url, delay, int(std::lround(stallLimit * 1000.0)));
        worker->setNightOn(feed->nightOn());
        // Direct, so the lambda reads the feed on the thread that emits the signal, not on the
        // stream's. With the worker as context, the connection ends when it is deleted.
        QObject::connect(feed, &CameraFeed::nightOnChanged, worker,
                         [w = worker, f = feed] { w->setNightOn(f->nightOn()); }, Qt::DirectConnection);
        worker->moveToThread(&thread);
        thread.start();
    }
    return worker;
}

void NetworkStream::start() { session()->requestStart(); }

void NetworkStream::stop()
{
    if (worker)
        worker->requestStop();
}

void NetworkStream::setPrismLens(bool front) { session()->requestLens(front); }

std::optional<QUrl> NetworkStream::h264Variant(const QUrl &url)
{
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    // Scheme, host and port stay: /video?x=1 becomes /h264.
    QUrl variant = url;
    variant.setPath(QStringLiteral("/h264"));
    variant.setQuery(QString());
    return variant;
}

std::optional<QUrl> NetworkStream::lensURL(const QUrl &url, bool front)
{
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    QUrl lens = url;
    lens.setPath(QStringLiteral("/lens"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("facing"), front ? QStringLiteral("front") : QStringLiteral("back"));
    lens.setQuery(query);
    return lens;
}
