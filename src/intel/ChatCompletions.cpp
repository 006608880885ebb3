/*
 * Sends one chat request to the configured AI service as a coroutine and returns what came back.
 * serviceURL() picks the base, endpoint() adds the path, and body() wraps the messages built by
 * the two message helpers. send() waits twice, first for the proxy and then for the reply. A timer
 * and a size check can abort the transfer, and both leave their reason in a string that send()
 * reads after resuming. A response with an HTTP status goes on to readBody().
 */
#include "intel/ChatCompletions.h"
#include "intel/ModelCatalog.h"
#include "platform/Defaults.h"
#include "platform/Delay.h"
#include "platform/Places.h"
#include "platform/Platform.h"
#include "platform/SmallFile.h"
#include "platform/SystemProxy.h"
#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>
#include <coroutine>
#include <memory>

namespace {
const QString defaultService = QStringLiteral("https://openrouter.ai");

// Looks nothing up: a name other than localhost gives a null address and fails, while a numeric
// loopback address passes.
bool loopbackHost(const QString &host)
{
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Resumes once when the reply finishes. An aborted reply can signal
// "finished" twice; a plain connection would then resume a coroutine frame
// that is already gone.
struct Finished
{
    QNetworkReply *reply;
    // A reply that has already finished will not signal again, so waiting for it would hang.
    bool await_ready() const noexcept { return reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> h)
    {
        QObject::connect(reply, &QNetworkReply::finished, reply, [h] { h.resume(); }, Qt::SingleShotConnection);
    }
    void await_resume() const noexcept {}
};

QNetworkAccessManager *network()
{
    // Shared per thread and never torn down, so a reply may outlive the
    // engine that asked for it; the caller drops a result whose owner is gone.
    thread_local QNetworkAccessManager *nam = new QNetworkAccessManager();
    return nam;
}
} // namespace

ChatCompletions::ChatCompletions(const Platform &platform) : platform(platform) {}

std::optional<QString> ChatCompletions::apiKey() const
{
    const std::optional<QByteArray> bytes =
        readSmallFile(platform.places->configFile(QStringLiteral("openrouter.key")), 4096);
    if (!bytes)
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The conversion to QString does the decoding, so hasError() means something only after this
    // line. Bytes that are not UTF-8 count as no key.
    const QString key = QString(utf8.decode(*bytes)).trimmed();
    if (utf8.hasError() || key.isEmpty())
        return std::nullopt;
    return key;
}

QUrl ChatCompletions::serviceURL() const
{
    const QString configured = platform.defaults
                                   ? platform.defaults->stringValue(QStringLiteral("openRouterURL")).value_or(QString())
                                   : QString();
    const QUrl url(configured, QUrl::StrictMode);
    // An empty or unusable setting falls back to the default without notice. A query is refused
    // because endpoint() changes only the path and would leave it in the request.
    const bool usable = url.isValid() && !url.host().isEmpty() && url.query().isEmpty() &&
                        (url.scheme() == u"https" || (url.scheme() == u"http" && loopbackHost(url.host())));
    return usable ? url : QUrl(defaultService);
}

QUrl ChatCompletions::endpoint() const
{
    QUrl url = serviceURL();
    QString path = url.path();
    // A base path of /ai/ becomes /ai/api/v1/chat/completions, without a double slash.
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + QStringLiteral("/api/v1/chat/completions"));
    return url;
}

QStringList ChatCompletions::candidates(const QString &model)
{
    if (model.endsWith(u":free"))
        return {model};
    return {model, ModelCatalog::free().id};
}

QJsonObject ChatCompletions::message(const QString &role, const QString &text)
{
    return QJsonObject{{"role", role}, {"content", text}};
}

QJsonObject ChatCompletions::messageWithImage(const QString &role, const QString &text,
                                              const std::optional<QByteArray> &jpegBase64)
{
    QJsonArray parts{QJsonObject{{"type", "text"}, {"text", text}}};
    if (jpegBase64)
        parts.append(QJsonObject{
            {"type", "image_url"},
            {"image_url", QJsonObject{{"url", QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(*jpegBase64)}}},
        });
    return QJsonObject{{"role", role}, {"content", parts}};
}

QByteArray ChatCompletions::body(const ChatRequest &r)
{
    return QJsonDocument(QJsonObject{
                             {"model", r.model},
                             {"max_tokens", r.maxTokens},
                             {"temperature", r.temperature},
                             {"messages", r.messages},
                         })
        .toJson(QJsonDocument::Compact);
}

QCoro::Task<ChatReply> ChatCompletions::send(const ChatRequest &requestRef) const
{
    // A reference parameter of a coroutine can dangle once the caller moves on, so the request is
    // copied before the first co_await.
    const ChatRequest request = requestRef;
    QNetworkRequest http(endpoint());
    http.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    http.setRawHeader("Authorization", "Bearer " + request.key.toUtf8());
    // A redirect comes back as its 3xx status, so the key is not sent on to another address.
    http.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    // This object may be gone once the proxy is known (a store's member):
    // nothing of it is touched after the wait.
    Delay *const delay = platform.delay;
    auto proxied = SystemProxy::ready(http.url());
    co_await proxied;
    QNetworkReply *reply = network()->post(http, body(request));
    // send() can resume inside the reply's finished signal, where a plain delete would destroy an
    // object that is still emitting.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply, [](QNetworkReply *r) { r->deleteLater(); });
    auto why = std::make_shared<QString>();
    // The clock starts after the proxy wait. The reason is set before abort(), because abort()
    // emits finished and so resumes send(), which reads it.
    delay->after(request.timeoutSeconds, reply, [reply, why] {
        if (why->isEmpty())
            *why = QStringLiteral("The request timed out.");
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, why](qint64 received, qint64) {
        if (received > maxReplyBytes && why->isEmpty()) {
            *why = QStringLiteral("The reply was too large.");
            reply->abort();
        }
    });
    auto finished = Finished{reply};
    co_await finished;

    ChatReply out;
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Checked first, since an aborted reply itself reports only a cancelled operation. The status
    // stays -1 and a partial body is dropped.
    if (!why->isEmpty()) {
        out.transferError = *why;
        co_return out;
    }
    if (!code.isValid()) {
        if (reply->error() != QNetworkReply::NoError)
            out.transferError = reply->errorString();
        co_return out;
    }
    // Qt flags a 429 or 500 as an error too, but it is an answer: transferError stays empty and
    // the body is kept.
    out.status = code.toInt();
    out.body = reply->read(maxReplyBytes);
    bool ok = false;
    const double after = QString::fromLatin1(reply->rawHeader("Retry-After")).toDouble(&ok);
    if (ok && std::isfinite(after))
        out.retryAfter = after;
    readBody(out);
    co_return out;
}
