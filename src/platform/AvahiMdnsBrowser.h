#pragma once
#include "platform/MdnsBrowser.h"

// Browses through the Avahi daemon (client library over its D-Bus socket);
// each browse runs on a worker thread with its own client.
class AvahiMdnsBrowser final : public MdnsBrowser
{
public:
    QCoro::Task<MdnsBrowse> browse(const QString &type, int timeoutMs) override;

    // The blocking browse the coroutine runs off the calling thread.
    static MdnsBrowse browseNow(const QString &type, int timeoutMs);
};
