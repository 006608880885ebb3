/*
 * Looks up services of one type through Avahi and returns the IPv4 addresses found. browse hands
 * the work to a worker thread, where browseNow builds a Session and runs its poll loop; Avahi
 * calls the three callbacks on that same thread, so the Session they share needs no lock. Each
 * service found starts a resolver, and the loop runs until the browser has reported its first
 * batch and no resolver is open, or until a failure or the timeout.
 */
#include "platform/AvahiMdnsBrowser.h"
#include <QCoro/QCoroFuture>
#include <QDeadlineTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>
#include <memory>

namespace {
struct Session
{
    AvahiSimplePoll *poll = nullptr;
    AvahiClient *client = nullptr;
    AvahiServiceBrowser *browser = nullptr;
    MdnsBrowse result;
    int pendingResolves = 0;
    bool allForNow = false;
    bool failed = false;

    ~Session()
    {
        // Freeing the client frees its browsers and resolvers too.
        if (client)
            avahi_client_free(client);
        // Freed last, because the client works on this poll object until it is gone.
        if (poll)
            avahi_simple_poll_free(poll);
    }
};

void onResolved(AvahiServiceResolver *resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                const char *name, const char *, const char *, const char *hostName, const AvahiAddress *address,
                uint16_t port, AvahiStringList *, AvahiLookupResultFlags, void *userdata)
{
    auto *s = static_cast<Session *>(userdata);
    // Only IPv4 answers are stored. A failed resolve still reaches the free and the decrement
    // below, since browseNow waits for the count to return to 0.
    if (event == AVAHI_RESOLVER_FOUND && address && address->proto == AVAHI_PROTO_INET) {
        char text[AVAHI_ADDRESS_STR_MAX] = {};
        avahi_address_snprint(text, sizeof text, address);
        s->result.services.append(MdnsService{QString::fromUtf8(name), QString::fromUtf8(hostName),
                                              QString::fromLatin1(text), port});
    }
    avahi_service_resolver_free(resolver);
    --s->pendingResolves;
}

void onBrowse(AvahiServiceBrowser *, AvahiIfIndex iface, AvahiProtocol protocol, AvahiBrowserEvent event,
              const char *name, const char *type, const char *domain, AvahiLookupResultFlags, void *userdata)
{
    auto *s = static_cast<Session *>(userdata);
    switch (event) {
    case AVAHI_BROWSER_NEW:
        // Counted only if a resolver was created; a count with no onResolved call to take it back
        // would hold the loop until the deadline.
        if (avahi_service_resolver_new(s->client, iface, protocol, name, type, domain, AVAHI_PROTO_INET,
                                       AvahiLookupFlags(0), onResolved, s))
            ++s->pendingResolves;
        break;
    case AVAHI_BROWSER_ALL_FOR_NOW:
        s->allForNow = true;
        break;
    case AVAHI_BROWSER_FAILURE:
        s->failed = true;
        break;
    default:
        break;
    }
}

// Avahi may call this before avahi_client_new returns, when the Session's client is still null, so
// it uses only userdata.
void onClientState(AvahiClient *, AvahiClientState state, void *userdata)
{
    if (state == AVAHI_CLIENT_FAILURE)
        static_cast<Session *>(userdata)->failed = true;
}

MdnsBrowse unavailable(int error)
{
    MdnsBrowse out;
    out.available = false;
    out.problem = error == AVAHI_ERR_NO_DAEMON ? QStringLiteral("AVAHI DAEMON NOT RUNNING")
                                               : QStringLiteral("AVAHI: %1").arg(QString::fromUtf8(avahi_strerror(error)).toUpper());
    return out;
}
} // namespace

MdnsBrowse AvahiMdnsBrowser::browseNow(const QString &type, int timeoutMs)
{
    auto s = std::make_unique<Session>();
    s->poll = avahi_simple_poll_new();
    if (!s->poll)
        return unavailable(AVAHI_ERR_NO_MEMORY);
    int error = 0;
    s->client = avahi_client_new(avahi_simple_poll_get(s->poll), AvahiClientFlags(0), onClientState, s.get(), &error);
    if (!s->client)
        return unavailable(error);
    const QByteArray typeBytes = type.toUtf8();
    s->browser = avahi_service_browser_new(s->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, typeBytes.constData(),
                                           nullptr, AvahiLookupFlags(0), onBrowse, s.get());
    if (!s->browser)
        return unavailable(avahi_client_errno(s->client));

    QDeadlineTimer deadline(timeoutMs);
    while (!s->failed && !(s->allForNow && s->pendingResolves == 0) && !deadline.hasExpired()) {
        // Waits at most 100 ms per turn and no longer than the time left: 250 ms left gives 100,
        // 30 ms left gives 30.
        const int slice = int(qMin<qint64>(100, qMax<qint64>(1, deadline.remainingTime())));
        if (avahi_simple_poll_iterate(s->poll, slice) != 0)
            break;
    }
    // Services already found are returned even after a failure; the error takes their place only
    // if the list is empty and the client itself failed.
    if (s->failed && s->result.services.isEmpty() && avahi_client_get_state(s->client) == AVAHI_CLIENT_FAILURE)
        return unavailable(avahi_client_errno(s->client));
    return std::move(s->result);
}

// typeRef is copied into the job, because the caller's string may be gone before the worker reads
// it.
QCoro::Task<MdnsBrowse> AvahiMdnsBrowser::browse(const QString &typeRef, int timeoutMs)
{
    // No temporaries inside co_await: GCC 12 may destroy them twice.
    QFuture<MdnsBrowse> job = QtConcurrent::run([type = typeRef, timeoutMs] { return browseNow(type, timeoutMs); });
    MdnsBrowse seen = co_await job;
    co_return seen;
}
