#pragma once
#include "platform/MdnsBrowser.h"
#include <QStringList>

// Hands back a scripted browse and remembers what was asked.
class FakeMdnsBrowser final : public MdnsBrowser
{
public:
    MdnsBrowse next;
    QStringList typesAsked;

    // A wireless-debugging phone announced at 127.0.0.n.
    static MdnsService phone(int n)
    {
        return MdnsService{QStringLiteral("adb-%1").arg(n), QStringLiteral("phone%1.local").arg(n),
                           QStringLiteral("127.0.0.%1").arg(n), 37000};
    }

    QCoro::Task<MdnsBrowse> browse(const QString &type, int timeoutMs) override
    {
        typesAsked.append(type);
        co_return next;
    }
};
