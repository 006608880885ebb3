/*
 * Talks to a language-model server over HTTP on a loopback address. probe() and complete() both
 * take the base from baseURL(), stop there if it is refused, and hand an endpoint to exchange(),
 * which does the waiting, the time limit and the size limit. A failed exchange comes back as
 * status -1 rather than as an error, and the two callers turn it into a state or an empty result.
 */
#include "intel/LocalModelServer.h"
#include "intel/ChatCompletions.h"
#include "platform/Defaults.h"
#include "platform/Delay.h"
#include "platform/Platform.h"
#include "platform/SystemProxy.h"
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <coroutine>
#include <memory>

namespace {
const QString defaultBase = QStringLiteral("http://127.0.0.1:8080/v1");
constexpr qint64 maxReplyBytes = 4 * 1024 * 1024;

// Resumes once: an aborted reply may signal "finished" twice.
struct Finished
{
    QNetworkReply *reply;
    // A reply that has already finished may not signal again, so waiting for it would never
    // resume.
    bool await_ready() const noexcept { return reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> h)
    {
        QObject::connect(reply, &QNetworkReply::finished, reply, [h] { h.resume(); }, Qt::SingleShotConnection);
    }
    void await_resume() const noexcept {}
};

QNetworkAccessManager *network()
{
    // Per thread and never torn down, so a reply may outlive its asker.
    thread_local QNetworkAccessManager *nam = new QNetworkAccessManager();
    return nam;
}

QUrl below(const QUrl &base, const QString &tail)
{
    QUrl url = base;
    QString path = url.path();
    // Trailing slashes go first, so a base path of /v1 or /v1/ both give /v1/models.
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + tail);
    return url;
}
} // namespace

LocalModelServer::LocalModelServer(const Platform &platform) : platform(platform) {}

bool LocalModelServer::loopbackHost(const QString &host)
{
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

std::optional<QUrl> LocalModelServer::baseURL() const
{
    const QString configured = platform.defaults
                                   ? platform.defaults->stringValue(QStringLiteral("localModelURL")).value_or(defaultBase)
                                   : defaultBase;
    const QUrl url(configured.trimmed(), QUrl::StrictMode);
    // A query is refused because below() changes only the path and would carry it into the
    // endpoint's URL.
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") || !loopbackHost(url.host()) ||
        !url.query().isEmpty())
        return std::nullopt;
    return url;
}

QString LocalModelServer::statusText(State state)
{
    switch (state) {
    case State::off:
        return QStringLiteral("OFF · START A LOCAL MODEL SERVER");
    case State::notReady:
        return QStringLiteral("WARMING UP · MODEL NOT READY");
    case State::online:
        return QStringLiteral("ONLINE · ON-DEVICE LLM");
    case State::notLocal:
    case State::unavailable:
        // Both share the text after the switch; with no default label, a compiler can warn when a
        // new state is not handled.
        break;
    }
    return QStringLiteral("UNAVAILABLE");
}

QCoro::Task<LocalModelServer::Exchange> LocalModelServer::exchange(const QUrl &urlRef,
                                                                  const std::optional<QByteArray> &postRef,
                                                                  double timeoutSeconds) const
{
    // The arguments are references, some to temporaries that die with the caller's statement. The
    // task starts running at the call, so these copies are made before the first wait.
    const QUrl url = urlRef;
    const std::optional<QByteArray> postBody = postRef;
    QNetworkRequest http(url);
    // A redirect is not followed, since it could lead to a host baseURL() never checked; its 3xx
    // status is returned like any other.
    http.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Nothing of this object is touched after the wait: it may be gone.
    Delay *const delay = platform.delay;
    auto proxied = SystemProxy::ready(url);
    co_await proxied;
    QNetworkReply *reply = nullptr;
    if (postBody) {
        http.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        reply = network()->post(http, *postBody);
    } else {
        reply = network()->get(http);
    }
    // abort() may resume this coroutine from inside the reply's own signal, so the reply must not
    // be deleted on the spot; deleteLater() waits for the event loop.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply, [](QNetworkReply *r) { r->deleteLater(); });
    // Shared with the two callbacks, which may outlast this coroutine's frame.
    auto cut = std::make_shared<bool>(false);
    // The flag is set before abort(), which can signal "finished" at once and resume the code
    // below that reads it.
    delay->after(timeoutSeconds, reply, [reply, cut] {
        *cut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, cut](qint64 received, qint64) {
        // Exactly 4194304 bytes still pass; one more cuts the reply off.
        if (received > maxReplyBytes) {
            *cut = true;
            reply->abort();
        }
    });
    auto finished = Finished{reply};
    co_await finished;

    Exchange out;
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A reply that was cut may already carry a status such as 200, so the flag is tested too; the
    // result keeps status -1 and an empty body.
    if (*cut || !code.isValid())
        co_return out;
    out.status = code.toInt();
    out.body = reply->read(maxReplyBytes);
    co_return out;
}

QCoro::Task<LocalModelServer::Probe> LocalModelServer::probe(double timeoutSeconds) const
{
    const std::optional<QUrl> base = baseURL();
    if (!base)
        co_return Probe{State::notLocal, {}};
    auto asking = exchange(below(*base, QStringLiteral("/models")), std::nullopt, timeoutSeconds);
    const Exchange got = co_await asking;
    // Covers a refused connection, but also a server too slow for the time limit or a listing that
    // is too large.
    if (got.status < 0)
        co_return Probe{State::off, {}};
    if (got.status != 200)
        co_return Probe{State::unavailable, {}};
    co_return readModels(got.body);
}

QCoro::Task<std::optional<QString>> LocalModelServer::complete(const QString &modelRef, const QString &instructionsRef,
                                                               const QString &promptRef, double timeoutSeconds) const
{
    // Copied for the same reason as in exchange(): the caller's strings may be gone after the
    // wait.
    const QString model = modelRef;
    const QString instructions = instructionsRef;
    const QString prompt = promptRef;
    const std::optional<QUrl> base = baseURL();
    if (!base)
        co_return std::nullopt;
    const QByteArray body = QJsonDocument(QJsonObject{
                                              {"model", model},
                                              {"messages", QJsonArray{ChatCompletions::message("system", instructions),
                                                                      ChatCompletions::message("user", prompt)}},
                                          })
                                .toJson(QJsonDocument::Compact);
    auto asking = exchange(below(*base, QStringLiteral("/chat/completions")), body, timeoutSeconds);
    const Exchange got = co_await asking;
    ChatReply reply;
    // The status is passed on unchecked, -1 included; whether readBody() leaves any content alone
    // decides the result.
    reply.status = got.status;
    reply.body = got.body;
    ChatCompletions::readBody(reply);
    if (!reply.content)
        co_return std::nullopt;
    co_return *reply.content;
}
