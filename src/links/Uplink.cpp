/*
 * Collects log lines in a bounded queue and posts them as JSON batches to the configured server.
 * boot reads the settings, switches copying on and starts one endless coroutine; sendEvent only
 * appends, and the coroutine alternates a pause with a flush that takes the whole queue. The
 * server's answer feeds back into the status text through the rejected flag. No lock guards the
 * queue, so calls belong on one thread.
 */
#include "links/Uplink.h"
#include "links/LinkSettings.h"
#include "links/UrlPath.h"
#include "platform/SmallFile.h"
#include "core/DeviceManager.h"
#include "platform/Clock.h"
#include "platform/Delay.h"
#include "platform/Places.h"
#include "platform/Platform.h"
#include "platform/SystemProxy.h"
#include <QCoro/QCoroNetworkReply>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {
constexpr double flushPeriod = 5.0;
// Given to Qt as the transfer timeout: a post that moves no data for ten seconds is aborted, so a
// dead server can't stall the flusher for good.
constexpr int requestTimeoutMs = 10'000;

} // namespace

Uplink::Uplink(const Platform &platform, QObject *parent)
    : QObject(parent), platform(platform), http(new QNetworkAccessManager(this))
{
}

Uplink::~Uplink() = default;

void Uplink::setEnabled(bool value)
{
    if (on != value) {
        on = value;
        emit enabledChanged();
    }
}

void Uplink::setStatus(const QString &value)
{
    if (statusText != value) {
        statusText = value;
        emit statusChanged();
    }
}

QString Uplink::hostText() const { return url.host().isEmpty() ? QStringLiteral("?") : url.host(); }

void Uplink::boot()
{
    const auto settings = readLinkSettings(platform.places->configFile(QStringLiteral("uplink.json")));
    if (!settings) {
        // With no usable settings the switch goes off, and sendEvent and flush both return early
        // on it. A flusher from an earlier boot keeps looping but finds nothing to do.
        setEnabled(false);
        setStatus(QStringLiteral("OFF — ALL LOCAL"));
        if (manager) {
            manager->post(QStringLiteral("PRIVACY: LOCAL-ONLY MODE — NOTHING LEAVES THIS COMPUTER"), LogEntry::Level::ok);
            manager->narrate(QStringLiteral("Privacy: everything I see and save stays on this computer. "
                                            "Nothing is being copied anywhere."),
                             LogEntry::Level::ok);
        }
        return;
    }
    url = settings->first;
    token = settings->second;
    setEnabled(true);
    setStatus(QStringLiteral("MIRRORING → ") + hostText());
    if (manager) {
        manager->post(QStringLiteral("CLOUD LINK ON → %1 — EVENTS COPY TO YOUR SERVER").arg(hostText()),
                      LogEntry::Level::warn);
        const QString where = url.host().isEmpty() ? QStringLiteral("your server") : url.host();
        manager->narrate(QStringLiteral("Cloud mirror enabled: activity events are being copied to %1.").arg(where),
                         LogEntry::Level::warn);
        if (sendsInClear(url))
            manager->post(QStringLiteral("CLOUD LINK TOKEN TRAVELS UNENCRYPTED — %1 IS PLAIN HTTP").arg(hostText()),
                          LogEntry::Level::warn);
    }
    // The loop lasts as long as the object and the flag is never cleared, so a second boot only
    // swaps the address and token. A second loop would let two flushes overlap.
    if (!flusherRunning)
        runFlusher();
}

void Uplink::sendEvent(const QString &text, LogEntry::Level level, const std::optional<QString> &source)
{
    // Lines that arrive while copying is off are not kept, so switching it on later doesn't send
    // the past.
    if (!on)
        return;
    // The time is stamped here in UTC, not at sending, so a wait in the queue doesn't shift it. A
    // missing source goes out as an empty string.
    queue.append(QJsonObject{
        {"t", platform.clock->now().toUTC().toString(Qt::ISODate)},
        {"text", text},
        {"source", source.value_or(QString())},
        {"level", LogEntry::levelName(level)},
    });
    // The oldest go first: if 230 lines arrive between two flushes, the first 30 are lost and the
    // latest 200 are sent.
    while (queue.size() > maxQueued)
        queue.removeFirst();
}

QCoro::Task<> Uplink::runFlusher()
{
    // Each flush is awaited before the next pause, so flushes never overlap.
    flusherRunning = true;
    // The object may be deleted during either wait, so this pointer is tested after each one
    // before a member is touched.
    QPointer<Uplink> self(this);
    for (;;) {
        auto nap = platform.delay->sleep(flushPeriod, this);
        co_await nap;
        if (!self)
            co_return;
        auto sending = flush();
        co_await sending;
        if (!self)
            co_return;
    }
}

QCoro::Task<> Uplink::flush()
{
    if (!on || url.isEmpty() || queue.isEmpty())
        co_return;
    // Emptying the queue before the first wait lets sendEvent keep appending while the request
    // runs; those lines go in the next flush. Nothing puts a batch back, so a line is posted at
    // most once.
    const QJsonArray batch = std::exchange(queue, QJsonArray());
    QNetworkRequest request(appendPath(url, QStringLiteral("api/event")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setTransferTimeout(requestTimeoutMs);
    // The token goes to the configured host only: a redirect is a failed send.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const QByteArray body = QJsonDocument(QJsonObject{{"entries", batch}}).toJson(QJsonDocument::Compact);
    QPointer<Uplink> self(this);
    // The proxy lookup is awaited before posting. The request and body are already built, so a
    // boot during this wait doesn't change where this batch goes.
    auto proxied = SystemProxy::ready(request.url());
    co_await proxied;
    if (!self)
        co_return;
    QNetworkReply *sent = http->post(request, body);
    QNetworkReply *reply = co_await sent;
    reply->deleteLater();
    if (!self)
        co_return;
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!code.isValid())
        co_return; // transport error: the batch is dropped
    const int status = code.toInt();
    // Only 200 ends a rejection and only 401 or 403 starts one. Other codes, including an
    // unfollowed 302 or a 500, leave the status as it was.
    if (status == 200 && rejected) {
        rejected = false;
        setStatus(QStringLiteral("MIRRORING → ") + hostText());
        if (manager)
            manager->post(QStringLiteral("CLOUD LINK WORKING AGAIN — EVENTS COPYING"), LogEntry::Level::ok);
    } else if (status == 401 || status == 403) {
        reportRejected();
    }
}

void Uplink::reportRejected()
{
    // One report per run of refusals: the flag stays set until a 200 arrives, so a server refusing
    // each flush doesn't fill the log.
    if (rejected)
        return;
    rejected = true;
    setStatus(QStringLiteral("REJECTED — WRONG TOKEN"));
    if (!manager)
        return;
    manager->post(QStringLiteral("CLOUD LINK REFUSED (401) — TOKEN IN ~/.config/kestrel/uplink.json IS WRONG"),
                  LogEntry::Level::warn);
    manager->narrate(QStringLiteral("The cloud mirror is refusing our events: the token in "
                                    "~/.config/kestrel/uplink.json doesn't match the server's password. "
                                    "Nothing is reaching the remote viewer."),
                     LogEntry::Level::warn);
}
