#pragma once
#include <QCoro/QCoroTask>
#include <QNetworkProxyFactory>
#include <QObject>
#include <functional>
#include <memory>

// The desktop's proxy, asked off the UI thread. Asking the system (libproxy:
// PAC scripts, WPAD, desktop settings) can take seconds, or never end, and
// Qt asks the factory inside every request, holding its global proxy lock
// meanwhile. So a request takes at once what is known for its destination:
// the answer kept, else the latest answer for its scheme, else no proxy;
// the lookup runs on a thread of its own beside it. A sender that needs the
// system's answer awaits ready() (or whenReady()) before it sends, on its
// own thread and outside that lock.
//
// No sender waits longer than lookupLimitMs for an answer: past it the
// request goes the way the latest answer for its scheme went (directly when
// there is none), the lookup is left running (one per destination at most,
// lookupsAtOnce in all) and a later request takes its answer once it comes.
class SystemProxy final : public QNetworkProxyFactory
{
public:
    using Lookup = std::function<QList<QNetworkProxy>(const QNetworkProxyQuery &)>;
    // Well inside the senders' own time-outs, the shortest of which (a
    // phone's status probe) is 1.5 s.
    static constexpr int lookupLimitMs = 1000;
    // A lookup that never returns keeps its thread for good: past this many
    // hung at once, requests go by the latest answer without asking.
    static constexpr int lookupsAtOnce = 8;
    // Destinations whose answer is kept; the one used longest ago goes first.
    static constexpr int destinationsKept = 256;

    // Becomes the application's proxy factory. Without a lookup, the
    // system's own answer is asked.
    static void install(Lookup lookup = {});
    // Back to Qt asking the system inside each request.
    static void remove();
    // Where the line saying a destination's lookup outlasted the limit, and
    // which way its request goes instead, goes: once per destination kept,
    // on the UI thread.
    static void reportTo(std::function<void(const QString &line)> report);
    // True while a lookup is still inside the system's proxy code (the
    // lookups that have returned are joined first). Such a thread owns
    // copies only and never touches the console's objects, but Qt joins its
    // own proxy thread, stuck with it, when Qt's statics go: the process
    // then ends without them.
    static bool lookupRunning();

    // Resumes once the proxy for url is known or the limit has passed: at
    // once for loopback, for a destination already asked, or when nothing
    // is installed. The caller checks its owner afterwards.
    static QCoro::Task<> ready(const QUrl &url);
    // The same for senders that are not coroutines: fn runs on the calling
    // thread, where context lives, and not at all once context is gone.
    static void whenReady(const QUrl &url, QObject *context, std::function<void()> fn);

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override;

    struct State;

private:
    explicit SystemProxy(std::shared_ptr<State> state) : state(std::move(state)) {}
    std::shared_ptr<State> state;
};
