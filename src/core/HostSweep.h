#pragma once
#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>
#include <QStringList>
#include <optional>

// Probes the companion-app camera endpoint over the local /24 subnet.
class HostSweep final : public QObject
{
    Q_OBJECT
public:
    static constexpr int CameraPort = 8080;
    static constexpr int ProbeTimeoutMs = 1500;

    explicit HostSweep(QObject *parent = nullptr);

    // True only when a GET of url answers HTTP 200 within the probe time-out.
    QCoro::Task<bool> probe(const QString &url);

    // The addresses prefix.1 … prefix.254 whose /shot answers 200, in the
    // order the answers came in. All probes run at once. Empty unless prefix
    // is three dotted decimal octets.
    QCoro::Task<QStringList> sweep(const QString &prefix);

    // This computer's /24 prefix ("192.168.1"); nothing without an IPv4 address.
    static std::optional<QString> localPrefix();
    // The sweep over localPrefix(); empty when there is none.
    QCoro::Task<QStringList> sweepLocalSubnet();

    // Tests move the sweep to a free loopback port and shorten the wait.
    void setPort(int value) { port = value; }
    void setProbeTimeoutMs(int value) { timeoutMs = value; }
    int cameraPort() const { return port; }

private:
    QNetworkReply *get(const QString &url);

    QNetworkAccessManager net;
    int port = CameraPort;
    int timeoutMs = ProbeTimeoutMs;
};
