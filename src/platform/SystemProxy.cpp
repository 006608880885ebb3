#include "platform/SystemProxy.h"
#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QFutureWatcher>
#include <QHash>
#include <QHostAddress>
#include <QPromise>
#include <QThread>
#include <chrono>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;
// A changed desktop setting reaches requests within this long; until then
// the answer kept is used while the system is asked again.
constexpr auto refreshAfter = std::chrono::minutes(5);

QList<QNetworkProxy> direct() { return {QNetworkProxy(QNetworkProxy::NoProxy)}; }

// Qt itself never asks a proxy for these.
bool local(const QNetworkProxyQuery &query)
{
    const QString host = query.peerHostName();
    if (host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
        host.startsWith(QLatin1String("localhost."), Qt::CaseInsensitive))
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

QString keyOf(const QNetworkProxyQuery &query)
{
    return query.protocolTag().toLower() + QLatin1String("://") + query.peerHostName().toLower() + u':' +
           QString::number(query.peerPort());
}

bool onUiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}
} // namespace

struct SystemProxy::State
{
    struct Entry
    {
        std::optional<QList<QNetworkProxy>> answer;
        Clock::time_point askedAt;
        QFuture<void> asking;
    };

    Lookup lookup;
    std::mutex lock;
    QHash<QString, Entry> entries;
    // What the latest answer for a scheme was, for a destination not asked
    // yet on the UI thread (a redirect): a desktop proxy is mostly one per
    // scheme.
    QHash<QString, QList<QNetworkProxy>> latestByScheme;

    // Starts asking unless an ask for this destination is under way; the
    // lock is held by the caller.
    QFuture<void> ask(const std::shared_ptr<State> &self, const QNetworkProxyQuery &query)
    {
        Entry &entry = entries[keyOf(query)];
        if (entry.asking.isValid() && !entry.asking.isFinished())
            return entry.asking;
        QPromise<void> promise;
        entry.asking = promise.future();
        promise.start();
        // Detached: a lookup still running when the console quits is left
        // behind instead of holding the exit up. Without a thread to spare
        // the promise is dropped, which wakes the waiters: their request
        // goes the way the latest answer went, and the next one asks again.
        try {
            std::thread([self, query, promise = std::move(promise)]() mutable {
                QList<QNetworkProxy> answer = self->lookup(query);
                if (answer.isEmpty())
                    answer = direct();
                {
                    std::lock_guard guard(self->lock);
                    Entry &done = self->entries[keyOf(query)];
                    done.answer = answer;
                    done.askedAt = Clock::now();
                    self->latestByScheme.insert(query.protocolTag().toLower(), answer);
                }
                promise.finish();
            }).detach();
        } catch (const std::system_error &) {
        }
        return entry.asking;
    }

    // The answer kept, asked again in the background once it is old.
    std::optional<QList<QNetworkProxy>> known(const std::shared_ptr<State> &self, const QNetworkProxyQuery &query)
    {
        const auto it = entries.constFind(keyOf(query));
        if (it == entries.cend() || !it->answer)
            return std::nullopt;
        const std::optional<QList<QNetworkProxy>> answer = it->answer;
        if (Clock::now() - it->askedAt > refreshAfter)
            ask(self, query);
        return answer;
    }
};

namespace {
std::mutex installLock;
std::shared_ptr<SystemProxy::State> installed;

std::shared_ptr<SystemProxy::State> current()
{
    std::lock_guard guard(installLock);
    return installed;
}
} // namespace

void SystemProxy::install(Lookup lookup)
{
    auto state = std::make_shared<State>();
    state->lookup = lookup ? std::move(lookup) : Lookup(&QNetworkProxyFactory::systemProxyForQuery);
    {
        std::lock_guard guard(installLock);
        installed = state;
    }
    // Qt owns the factory from here on.
    QNetworkProxyFactory::setApplicationProxyFactory(new SystemProxy(state));
}

void SystemProxy::remove()
{
    {
        std::lock_guard guard(installLock);
        installed.reset();
    }
    QNetworkProxyFactory::setUseSystemConfiguration(true);
}

QCoro::Task<> SystemProxy::ready(const QUrl &url)
{
    const QNetworkProxyQuery query(url);
    const std::shared_ptr<State> state = current();
    if (!state || local(query))
        co_return;
    QFuture<void> asking;
    {
        std::lock_guard guard(state->lock);
        if (state->known(state, query))
            co_return;
        asking = state->ask(state, query);
    }
    co_await asking;
}

void SystemProxy::whenReady(const QUrl &url, QObject *context, std::function<void()> fn)
{
    const QNetworkProxyQuery query(url);
    const std::shared_ptr<State> state = current();
    QFuture<void> asking;
    if (state && !local(query)) {
        std::lock_guard guard(state->lock);
        if (!state->known(state, query))
            asking = state->ask(state, query);
    }
    if (!asking.isValid()) {
        fn();
        return;
    }
    auto *watcher = new QFutureWatcher<void>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, fn = std::move(fn)] {
        watcher->deleteLater();
        fn();
    });
    watcher->setFuture(asking);
}

QList<QNetworkProxy> SystemProxy::queryProxy(const QNetworkProxyQuery &query)
{
    if (local(query))
        return direct();
    QFuture<void> asking;
    {
        std::lock_guard guard(state->lock);
        if (const auto answer = state->known(state, query))
            return *answer;
        asking = state->ask(state, query);
        // The UI thread never waits on the system; a sender that did not
        // await ready() goes the way the latest answer went.
        if (onUiThread())
            return state->latestByScheme.value(query.protocolTag().toLower(), direct());
    }
    // Any other thread waits here, as it would inside Qt.
    asking.waitForFinished();
    std::lock_guard guard(state->lock);
    return state->entries.value(keyOf(query)).answer.value_or(direct());
}
