#include "links/CloudRelay.h"
#include "core/DeviceManager.h"
#include "feeds/CameraFeed.h"
#include "feeds/FrameImage.h"
#include "feeds/Jpeg.h"
#include "feeds/NightVision.h"
#include "links/LinkSettings.h"
#include "links/UrlPath.h"
#include "platform/Delay.h"
#include "platform/Places.h"
#include "platform/Platform.h"
#include "platform/SmallFile.h"
#include "platform/SystemProxy.h"
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtConcurrent>

namespace {
constexpr int requestTimeoutMs = 5'000;

} // namespace

CloudRelay::CloudRelay(const Platform &platform, QObject *parent)
    : QObject(parent), platform(platform), http(new QNetworkAccessManager(this))
{
}

CloudRelay::~CloudRelay() = default;

void CloudRelay::setEnabled(bool value)
{
    if (on != value) {
        on = value;
        emit enabledChanged();
    }
}

void CloudRelay::setStatus(const QString &value)
{
    if (statusText != value) {
        statusText = value;
        emit statusChanged();
    }
}

QString CloudRelay::liveText() const
{
    return QStringLiteral("LIVE → ") + (url.host().isEmpty() ? QStringLiteral("?") : url.host());
}

void CloudRelay::boot()
{
    const auto settings = readLinkSettings(platform.places->configFile(QStringLiteral("relay.json")));
    if (!settings) {
        setEnabled(false);
        setStatus(QStringLiteral("OFF — LOCAL ONLY"));
        return;
    }
    url = settings->first;
    token = settings->second;
    setEnabled(true);
    setStatus(liveText());
    if (manager) {
        const QString host = url.host().isEmpty() ? QStringLiteral("?") : url.host();
        manager->post(QStringLiteral("REMOTE VIEW ON → %1 — FEEDS VIEWABLE AWAY FROM HOME").arg(host),
                      LogEntry::Level::warn);
        manager->narrate(QStringLiteral("Remote view enabled: live frames mirror to %1 so you can watch from anywhere.")
                             .arg(url.host().isEmpty() ? QStringLiteral("your relay") : url.host()),
                         LogEntry::Level::warn);
        if (sendsInClear(url))
            manager->post(QStringLiteral("REMOTE VIEW TOKEN TRAVELS UNENCRYPTED — %1 IS PLAIN HTTP").arg(host),
                          LogEntry::Level::warn);
    }
    if (!pushing)
        runPusher();
}

QCoro::Task<> CloudRelay::runPusher()
{
    // Each pass is awaited before the next pause, so passes never overlap.
    pushing = true;
    QPointer<CloudRelay> self(this);
    for (;;) {
        auto nap = platform.delay->sleep(pause, this);
        co_await nap;
        if (!self)
            co_return;
        QCoro::Task<> pass = pushAll();
        co_await pass;
        if (!self)
            co_return;
    }
}

QByteArray CloudRelay::jpegData(const Shot &shot)
{
    const FramePtr frame = shot.picture.atLeast(maxWidth);
    if (!frame)
        return {};
    QImage image = FrameImage::toImage(frame, maxWidth);
    if (image.isNull())
        return {};
    if (shot.night)
        image = NightVision::rendered(image, NightVision::analysis);
    return Jpeg::encode(image, quality);
}

QList<CloudRelay::Shot> CloudRelay::shotsOf(const QList<CameraFeed *> &feeds)
{
    QList<Shot> shots;
    for (const CameraFeed *feed : feeds) {
        if (feed->hiddenFromGrid())
            continue;
        FeedPicture picture = feed->newestPicture();
        if (picture.isNull())
            continue;
        shots.append(Shot{std::move(picture), feed->nightOn(), feed->shortCode(), feed->name()});
    }
    return shots;
}

QCoro::Task<> CloudRelay::pushAll()
{
    if (!on || url.isEmpty() || !manager)
        co_return;
    const QList<Shot> shots = shotsOf(manager->feeds());
    if (shots.isEmpty())
        co_return;
    // Decoding, scaling and encoding sixteen feeds would stall the wall.
    QPointer<CloudRelay> self(this);
    QFuture<QByteArray> encoded = QtConcurrent::mapped(shots, &CloudRelay::jpegData);
    co_await encoded;
    if (!self)
        co_return;
    const QList<QByteArray> bodies = encoded.results();
    auto proxied = SystemProxy::ready(url);
    co_await proxied;
    if (!self)
        co_return;
    for (qsizetype i = 0; i < shots.size() && i < bodies.size(); ++i) {
        if (bodies[i].isEmpty())
            continue;
        QUrl target = appendPath(url, QStringLiteral("api/frame/") + shots[i].code);
        target.setQuery(QStringLiteral("name=") + queryValue(shots[i].name), QUrl::StrictMode);
        if (!target.isValid())
            continue;
        QNetworkRequest request(target);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("image/jpeg"));
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        request.setTransferTimeout(requestTimeoutMs);
        // The token goes to the configured host only: a redirect is a failed push.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *sent = http->post(request, bodies[i]);
        QNetworkReply *reply = co_await sent;
        reply->deleteLater();
        if (!self)
            co_return;
        const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int status = code.isValid() ? code.toInt() : 0;
        if (status == 401 || status == 403) {
            reportRejected();
        } else if (status == 200) {
            if (failStreak > 0 || rejected) {
                failStreak = 0;
                rejected = false;
                setStatus(liveText());
            }
        } else if (++failStreak == unreachableAfter) {
            setStatus(QStringLiteral("RELAY UNREACHABLE — RETRYING"));
        }
    }
}

void CloudRelay::reportRejected()
{
    if (rejected)
        return;
    rejected = true;
    setStatus(QStringLiteral("REJECTED — WRONG TOKEN"));
    if (!manager)
        return;
    manager->post(QStringLiteral("REMOTE VIEW REJECTED (401) — TOKEN IN ~/.config/kestrel/relay.json IS WRONG"),
                  LogEntry::Level::warn);
    manager->narrate(QStringLiteral("The remote viewer is refusing our frames: the token in "
                                    "~/.config/kestrel/relay.json doesn't match the relay's password. "
                                    "No live frames are leaving this computer."),
                     LogEntry::Level::warn);
}
