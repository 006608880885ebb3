#include "platform/SystemProxy.h"
#include <QCoreApplication>
#include <QFutureWatcher>
#include <QHash>
#include <QHostAddress>
#include <QPromise>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <coroutine>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;
// A changed desktop setting reaches requests within this long; until then
// the answer kept is used while the system is asked again.
constexpr auto refreshAfter = std::chrono::minutes(5);
constexpr auto limit = std::chrono::milliseconds(SystemProxy::lookupLimitMs);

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

// The lookup threads. They are joined once their lookup has returned (a
// moment later, when the thread is gone with its Qt thread data) and never
// while one still runs, so a hung lookup holds nothing up. Never destroyed:
// a thread still hung at exit would make its destructor end the process.
struct Lookups
{
    struct Running
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> returned;
    };
    std::mutex lock;
    std::vector<Running> threads;

    // Joins the lookups that have returned; how many are still running.
    int reap()
    {
        std::vector<std::thread> done;
        int left = 0;
        {
            std::lock_guard guard(lock);
            for (auto it = threads.begin(); it != threads.end();) {
                if (it->returned->load()) {
                    done.push_back(std::move(it->thread));
                    it = threads.erase(it);
                } else {
                    ++left;
                    ++it;
                }
            }
        }
        for (std::thread &t : done)
            t.join();
        return left;
    }
};
Lookups &lookups()
{
    static auto *all = new Lookups;
    return *all;
}
} // namespace

struct SystemProxy::State
{
    struct Entry
    {
        std::optional<QList<QNetworkProxy>> answer;
        Clock::time_point askedAt;
        // The lookup under way, if any: at most one per destination.
        bool pending = false;
        Clock::time_point startedAt;
        QFuture<void> asking;
        // Which entry goes first when there are too many.
        Clock::time_point usedAt;
        bool reported = false;
    };

    Lookup lookup;
    std::mutex lock;
    QHash<QString, Entry> entries;
    // What the latest answer for a scheme was, for a destination not asked
    // yet (a redirect) or one the system does not answer for: a desktop
    // proxy is mostly one per scheme.
    QHash<QString, QList<QNetworkProxy>> latestByScheme;
    std::function<void(const QString &)> report;

    // Makes room for one more destination: the one used longest ago goes,
    // unless its lookup is still under way. The lock is held by the caller.
    void evictOne()
    {
        auto oldest = entries.end();
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (!it->pending && (oldest == entries.end() || it->usedAt < oldest->usedAt))
                oldest = it;
        if (oldest != entries.end())
            entries.erase(oldest);
    }

    // Starts asking unless an ask for this destination is under way or too
    // many lookups hang already; the lock is held by the caller.
    void ask(const std::shared_ptr<State> &self, const QNetworkProxyQuery &query)
    {
        const QString key = keyOf(query);
        auto it = entries.find(key);
        if (it != entries.end() && it->pending)
            return;
        // A hung lookup keeps its thread for good: past this many the system
        // is not asked again until one returns.
        if (lookups().reap() >= SystemProxy::lookupsAtOnce)
            return;
        if (it == entries.end()) {
            if (entries.size() >= SystemProxy::destinationsKept)
                evictOne();
            it = entries.insert(key, Entry{});
        }
        Entry &entry = *it;
        QPromise<void> promise;
        entry.asking = promise.future();
        promise.start();
        entry.pending = true;
        entry.startedAt = entry.usedAt = Clock::now();
        // The thread owns copies only (the state, the query, the promise):
        // the console may be gone by the time the system answers. Without a
        // thread to spare the promise is dropped, which wakes the waiters:
        // their request goes the way the latest answer went, and the next
        // one asks again.
        auto returned = std::make_shared<std::atomic<bool>>(false);
        try {
            std::thread thread([self, query, promise = std::move(promise), returned]() mutable {
                {
                    QList<QNetworkProxy> answer = self->lookup(query);
                    if (answer.isEmpty())
                        answer = direct();
                    {
                        std::lock_guard guard(self->lock);
                        Entry &done = self->entries[keyOf(query)];
                        done.answer = answer;
                        done.askedAt = done.usedAt = Clock::now();
                        done.pending = false;
                        self->latestByScheme.insert(query.protocolTag().toLower(), answer);
                    }
                    promise.finish();
                }
                returned->store(true);
            });
            std::lock_guard guard(lookups().lock);
            lookups().threads.push_back({std::move(thread), std::move(returned)});
        } catch (const std::system_error &) {
            entry.pending = false;
        }
    }

    // The answer kept, asked again in the background once it is old.
    std::optional<QList<QNetworkProxy>> known(const std::shared_ptr<State> &self, const QNetworkProxyQuery &query)
    {
        const auto it = entries.find(keyOf(query));
        if (it == entries.end() || !it->answer)
            return std::nullopt;
        it->usedAt = Clock::now();
        const std::optional<QList<QNetworkProxy>> answer = it->answer;
        if (Clock::now() - it->askedAt > refreshAfter)
            ask(self, query);
        return answer;
    }

    // How long a request for this destination may still wait; the lock is
    // held by the caller.
    Clock::duration left(const QNetworkProxyQuery &query) const
    {
        const auto it = entries.constFind(keyOf(query));
        if (it == entries.cend() || !it->pending)
            return Clock::duration::zero();
        return std::max(Clock::duration::zero(), it->startedAt + limit - Clock::now());
    }

    // What a request that cannot wait any longer goes by.
    QList<QNetworkProxy> fallback(const QNetworkProxyQuery &query) const
    {
        return latestByScheme.value(query.protocolTag().toLower(), direct());
    }

    // Once per destination kept; the lock is held by the caller.
    void silent(const QNetworkProxyQuery &query)
    {
        const auto it = entries.find(keyOf(query));
        if (it == entries.end() || !it->pending || it->reported)
            return;
        it->reported = true;
        if (!report)
            return;
        QString where = query.peerHostName();
        if (query.peerPort() > 0)
            where += u':' + QString::number(query.peerPort());
        const QNetworkProxy way = fallback(query).constFirst();
        const QString line =
            way.type() == QNetworkProxy::NoProxy
                ? QStringLiteral("SYSTEM PROXY DID NOT ANSWER FOR %1 — SENDING WITHOUT IT").arg(where)
                : QStringLiteral("SYSTEM PROXY DID NOT ANSWER FOR %1 — SENDING THROUGH %2:%3, ITS LATEST ANSWER")
                      .arg(where, way.hostName(), QString::number(way.port()));
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(app, [report = report, line] { report(line); }, Qt::QueuedConnection);
    }
};

namespace {
std::mutex installLock;
std::shared_ptr<SystemProxy::State> installed;
std::function<void(const QString &)> reporter;

std::shared_ptr<SystemProxy::State> current()
{
    std::lock_guard guard(installLock);
    return installed;
}

// Runs fn on context's thread once asking has finished or `wait` has
// passed, whichever comes first; then reports a lookup still silent.
void afterAtMost(const std::shared_ptr<SystemProxy::State> &state, const QNetworkProxyQuery &query,
                 const QFuture<void> &asking, Clock::duration wait, QObject *context, std::function<void()> fn)
{
    auto *watcher = new QFutureWatcher<void>(context);
    auto once = std::make_shared<std::function<void()>>(
        [watcher, state, query, fn = std::move(fn)] {
            watcher->deleteLater();
            {
                std::lock_guard guard(state->lock);
                state->silent(query);
            }
            fn();
        });
    auto fire = [once] {
        if (*once)
            std::exchange(*once, {})();
    };
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, fire);
    QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(wait), watcher, fire);
    watcher->setFuture(asking);
}

// Resumes the awaiting coroutine on its own thread.
struct AtMost
{
    std::shared_ptr<SystemProxy::State> state;
    QNetworkProxyQuery query;
    QFuture<void> asking;
    Clock::duration wait;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { afterAtMost(state, query, asking, wait, nullptr, [h] { h.resume(); }); }
    void await_resume() const noexcept {}
};
} // namespace

void SystemProxy::install(Lookup lookup)
{
    auto state = std::make_shared<State>();
    state->lookup = lookup ? std::move(lookup) : Lookup(&QNetworkProxyFactory::systemProxyForQuery);
    {
        std::lock_guard guard(installLock);
        state->report = reporter;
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

void SystemProxy::reportTo(std::function<void(const QString &)> report)
{
    std::shared_ptr<State> state;
    {
        std::lock_guard guard(installLock);
        reporter = report;
        state = installed;
    }
    if (state) {
        std::lock_guard guard(state->lock);
        state->report = std::move(report);
    }
}

bool SystemProxy::lookupRunning() { return lookups().reap() > 0; }

QCoro::Task<> SystemProxy::ready(const QUrl &url)
{
    const QNetworkProxyQuery query(url);
    const std::shared_ptr<State> state = current();
    if (!state || local(query))
        co_return;
    QFuture<void> asking;
    Clock::duration wait;
    {
        std::lock_guard guard(state->lock);
        if (state->known(state, query))
            co_return;
        state->ask(state, query);
        asking = state->entries.value(keyOf(query)).asking;
        wait = state->left(query);
        if (wait == Clock::duration::zero()) {
            state->silent(query);
            co_return;
        }
    }
    auto settled = AtMost{state, query, asking, wait};
    co_await settled;
}

void SystemProxy::whenReady(const QUrl &url, QObject *context, std::function<void()> fn)
{
    const QNetworkProxyQuery query(url);
    const std::shared_ptr<State> state = current();
    QFuture<void> asking;
    Clock::duration wait = Clock::duration::zero();
    if (state && !local(query)) {
        std::lock_guard guard(state->lock);
        if (!state->known(state, query)) {
            state->ask(state, query);
            asking = state->entries.value(keyOf(query)).asking;
            wait = state->left(query);
            if (wait == Clock::duration::zero())
                state->silent(query);
        }
    }
    if (wait == Clock::duration::zero()) {
        fn();
        return;
    }
    afterAtMost(state, query, asking, wait, context, std::move(fn));
}

QList<QNetworkProxy> SystemProxy::queryProxy(const QNetworkProxyQuery &query)
{
    if (local(query))
        return direct();
    // Qt holds its global proxy lock around this call, so a wait here would
    // hold up every thread's requests, the UI thread's too: the answer is
    // whatever is known now. A sender that needs the system's answer waits
    // for it beforehand, in ready() or whenReady().
    std::lock_guard guard(state->lock);
    if (const auto answer = state->known(state, query))
        return *answer;
    state->ask(state, query);
    if (state->left(query) == Clock::duration::zero())
        state->silent(query);
    return state->fallback(query);
}
