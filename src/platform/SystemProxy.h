#pragma once
#include <QCoro/QCoroTask>
#include <QNetworkProxyFactory>
#include <QObject>
#include <functional>
#include <memory>

// The desktop's proxy, asked off the UI thread. Asking the system (libproxy:
// PAC scripts, WPAD, desktop settings) can take seconds, and Qt asks it
// inside every request on the thread that sends it. Once installed, requests
// take the answer kept for their destination; a sender on the UI thread
// awaits ready() first, so the asking happens on a thread of its own.
class SystemProxy final : public QNetworkProxyFactory
{
public:
    using Lookup = std::function<QList<QNetworkProxy>(const QNetworkProxyQuery &)>;

    // Becomes the application's proxy factory. Without a lookup, the
    // system's own answer is asked.
    static void install(Lookup lookup = {});
    // Back to Qt asking the system inside each request.
    static void remove();

    // Resumes once the proxy for url is known: at once for loopback, for a
    // destination already asked, or when nothing is installed.
    static QCoro::Task<> ready(const QUrl &url);
    // The same for senders that are not coroutines: fn runs on context's
    // thread, and not at all once context is gone.
    static void whenReady(const QUrl &url, QObject *context, std::function<void()> fn);

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override;

    struct State;

private:
    explicit SystemProxy(std::shared_ptr<State> state) : state(std::move(state)) {}
    std::shared_ptr<State> state;
};
