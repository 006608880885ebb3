#pragma once
#include "platform/MdnsBrowser.h"
#include <QStringList>

// Hands back a scripted browse and remembers what was asked.
class FakeMdnsBrowser final : public MdnsBrowser
{
public:
    MdnsBrowse next;
    QStringList typesAsked;

    QCoro::Task<MdnsBrowse> browse(const QString &type, int timeoutMs) override
    {
        typesAsked.append(type);
        co_return next;
    }
};
