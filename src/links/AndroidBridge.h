#pragma once
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <optional>

class DeviceManager;
struct Platform;

// Turns Android phones into wall cameras through the adb tool.
class AndroidBridge final : public QObject
{
    Q_OBJECT
public:
    explicit AndroidBridge(const Platform &platform, QObject *parent = nullptr);

    QPointer<DeviceManager> manager;

    void boot();
    QCoro::Task<> scan();
    void suppress(const QString &streamURL);
    void forgetAll();

    std::optional<QString> adbPath() const { return adb; }
    bool isSuppressed(const QString &streamURL) const { return suppressed.contains(streamURL); }

    // Runs a program (never through a shell) and returns its standard output;
    // empty when it cannot start or its output is not UTF-8. A program still
    // running after timeout seconds is stopped.
    static QCoro::Task<QString> exec(QString program, QStringList arguments, double timeout = 10);
    static std::optional<QString> findAdb();
    // The first executable file among the candidates.
    static std::optional<QString> firstExecutable(const QStringList &candidates);
    // The first blank- or tab-separated word of the form a.b.c.d:port.
    static std::optional<QString> firstHostPort(const QString &line);
    // HTTP status of a GET of url; nothing on any failure.
    static QCoro::Task<std::optional<int>> status(QString url);
    static QCoro::Task<bool> probe(QString url);

private:
    const Platform &platform;
    std::optional<QString> adb;
    QSet<QString> suppressed;
    QSet<QString> knownSerials;
    QSet<QString> connectedHosts;
    bool scanning = false;
};
