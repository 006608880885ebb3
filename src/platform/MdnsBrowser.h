#pragma once
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

// One resolved mDNS service instance.
struct MdnsService
{
    QString name;      // instance name
    QString hostName;  // e.g. "phone.local"
    QString address;   // IPv4 dotted quad
    quint16 port = 0;
};

// What one browse saw. available is false when no mDNS responder could be
// reached at all; problem then says why, in upper-case console words.
struct MdnsBrowse
{
    bool available = true;
    QString problem;
    QList<MdnsService> services;
};

// Looks up the instances of one service type on the local network.
class MdnsBrowser
{
public:
    virtual ~MdnsBrowser() = default;
    // Collects the instances of type (e.g. "_adb-tls-connect._tcp") that
    // resolve to an IPv4 address, in the order they resolved, until the
    // responder has nothing more cached or timeoutMs passes. Resumes on the
    // awaiting thread. Implementations copy type before they first suspend.
    virtual QCoro::Task<MdnsBrowse> browse(const QString &type, int timeoutMs) = 0;
};
