#include "core/HostSweep.h"
#include "platform/NetInfo.h"
#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <memory>

namespace {
bool answeredOk(QNetworkReply *reply)
{
    return reply->error() == QNetworkReply::NoError
        && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
}

bool isDottedPrefix(const QString &prefix)
{
    static const QRegularExpression shape(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const auto m = shape.match(prefix);
    if (!m.hasMatch())
        return false;
    for (int i = 1; i <= 3; ++i)
        if (m.captured(i).toInt() > 255)
            return false;
    return true;
}

// Counts the outstanding probes of one sweep and says when the last is in.
class SweepBatch final : public QObject
{
    Q_OBJECT
public:
    QStringList found;
    int pending = 0;
    void settle(const QString &address, bool ok)
    {
        if (ok)
            found.append(address);
        if (--pending == 0)
            emit done();
    }
signals:
    void done();
};
} // namespace

HostSweep::HostSweep(QObject *parent) : QObject(parent)
{
    // Local addresses only: a proxy from the environment must not see them.
    net.setProxy(QNetworkProxy::NoProxy);
}

QNetworkReply *HostSweep::get(const QString &url)
{
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return net.get(request);
}

// GCC 12 may destroy a coroutine's by-value class argument, or a temporary
// inside a co_await expression, twice: arguments come by reference and are
// copied before the first suspension, and awaitables are named first.
QCoro::Task<bool> HostSweep::probe(const QString &urlRef)
{
    const QString url = urlRef;
    const QUrl parsed(url);
    if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.host().isEmpty())
        co_return false;
    std::unique_ptr<QNetworkReply> reply(get(url));
    auto finished = qCoro(reply.get()).waitForFinished();
    co_await finished;
    co_return answeredOk(reply.get());
}

QCoro::Task<QStringList> HostSweep::sweep(const QString &prefixRef)
{
    const QString prefix = prefixRef;
    if (!isDottedPrefix(prefix))
        co_return QStringList{};
    auto batch = std::make_unique<SweepBatch>();
    batch->pending = 254;
    for (int n = 1; n <= 254; ++n) {
        const QString address = prefix + '.' + QString::number(n);
        QNetworkReply *reply = get(QStringLiteral("http://%1:%2/shot").arg(address, QString::number(port)));
        QPointer<SweepBatch> owner = batch.get();
        connect(reply, &QNetworkReply::finished, reply, [owner, reply, address] {
            reply->deleteLater();
            if (owner)
                owner->settle(address, answeredOk(reply));
        });
    }
    // Replies finish only from the event loop, so none can settle before this wait.
    auto allIn = qCoro(batch.get(), &SweepBatch::done);
    co_await allIn;
    co_return batch->found;
}

std::optional<QString> HostSweep::localPrefix()
{
    const auto local = NetInfo::localIpv4();
    return local ? NetInfo::subnetPrefix(local->address) : std::nullopt;
}

QCoro::Task<QStringList> HostSweep::sweepLocalSubnet()
{
    const auto prefix = localPrefix();
    if (!prefix)
        co_return QStringList{};
    auto sweeping = sweep(*prefix);
    const QStringList found = co_await sweeping;
    co_return found;
}

#include "HostSweep.moc"
