#pragma once
#include <QHostAddress>
#include <QString>
#include <QUrl>

// base with one more path component: exactly one "/" between the base path and
// the component, whatever slashes either side brings. QUrl::resolved would
// drop the base's last segment when it lacks a trailing slash.
inline QUrl appendPath(const QUrl &base, const QString &component)
{
    QUrl out = base;
    QString path = base.path();
    while (path.endsWith('/'))
        path.chop(1);
    QString tail = component;
    while (tail.startsWith('/'))
        tail.remove(0, 1);
    out.setPath(path + '/' + tail);
    return out;
}

// A query value with "+" (and the other reserved characters) percent-encoded,
// so a server never reads a plus as a blank.
inline QString queryValue(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// True when a secret sent to url would cross the network unencrypted: plain
// http to anything but this computer. A router on the home network is a
// fair target, so this only ever warns.
inline bool sendsInClear(const QUrl &url)
{
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0)
        return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return false;
    const QHostAddress address(host);
    return address.isNull() || !address.isLoopback();
}
