#include "links/PhoneSuppression.h"
#include "platform/Defaults.h"
#include <algorithm>

const QString PhoneSuppression::key = QStringLiteral("suppressedPhoneStreams");

PhoneSuppression::PhoneSuppression(Defaults *defaults) : defaults(defaults)
{
    if (!defaults)
        return;
    if (const std::optional<QStringList> stored = defaults->stringList(key))
        for (const QString &url : *stored)
            if (!url.isEmpty())
                urls.insert(url);
}

void PhoneSuppression::add(const QString &streamURL)
{
    if (streamURL.isEmpty() || urls.contains(streamURL))
        return;
    urls.insert(streamURL);
    save();
}

void PhoneSuppression::clear()
{
    urls.clear();
    if (defaults)
        defaults->remove(key);
}

void PhoneSuppression::save() const
{
    if (!defaults)
        return;
    QStringList list(urls.begin(), urls.end());
    std::sort(list.begin(), list.end());
    defaults->set(key, list);
}
