/*
 * Declares a queue of log lines that a single coroutine loop sends off in batches. Nothing is
 * queued until boot has found settings and turned the switch on.
 */
#pragma once
#include "feeds/LogEntry.h"
#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <optional>

class DeviceManager;
class QNetworkAccessManager;
struct Platform;

// Copies every narrated line to the operator's own event server.
class Uplink final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)

public:
    // The platform is kept by reference and used for as long as the flusher runs, so it must
    // outlive this object.
    explicit Uplink(const Platform &platform, QObject *parent = nullptr);
    ~Uplink() override;

    // May be null. Set it before boot, or the start messages are not posted.
    QPointer<DeviceManager> manager;

    void boot();
    void sendEvent(const QString &text, LogEntry::Level level, const std::optional<QString> &source);

    bool enabled() const { return on; }
    QString status() const { return statusText; }
    // Events waiting for the next flush, oldest first.
    const QJsonArray &pending() const { return queue; }

    // Bounds the lines held between flushes, and thereby the size of one batch.
    static constexpr int maxQueued = 200;

signals:
    void enabledChanged();
    void statusChanged();

private:
    void setEnabled(bool value);
    void setStatus(const QString &value);
    QString hostText() const;
    QCoro::Task<> runFlusher();
    QCoro::Task<> flush();
    void reportRejected();

    const Platform &platform;
    bool on = false;
    QString statusText = QStringLiteral("OFF — ALL LOCAL");
    QUrl url;
    QString token;
    QJsonArray queue;
    // True from the first 401 or 403 until the next 200.
    bool rejected = false;
    bool flusherRunning = false;
    QNetworkAccessManager *http = nullptr;
};
