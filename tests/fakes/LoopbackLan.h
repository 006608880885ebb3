#pragma once
#include "fakes/ProbeServer.h"
#include <QString>
#include <map>
#include <memory>

// Loopback "cameras" on 127.0.0.N sharing one free port, so a sweep over
// 127.0.0.x reaches them and nothing else.
class LoopbackLan
{
public:
    // status 0 = accepts but never answers.
    bool add(int n, int shotStatus)
    {
        auto server = std::make_unique<ProbeServer>();
        if (shotStatus == 0)
            server->setSilent(true);
        else
            server->answer("/shot", shotStatus);
        server->answer("/video", 200);
        if (!server->listen(QStringLiteral("127.0.0.%1").arg(n), port))
            return false;
        port = server->port();
        servers[n] = std::move(server);
        return true;
    }
    ProbeServer &at(int n) { return *servers.at(n); }
    QString url(int n, const char *path) const { return QStringLiteral("http://127.0.0.%1:%2%3").arg(n).arg(port).arg(path); }

    quint16 port = 0;
    std::map<int, std::unique_ptr<ProbeServer>> servers;
};
