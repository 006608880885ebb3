#pragma once
#include <QObject>
#include <QPointer>
#include <optional>

class DeviceManager;
struct Platform;

// Sends important activity lines to the operator's phone through a message router.
class WhatsAppRelay final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)

public:
    explicit WhatsAppRelay(const Platform &platform, QObject *parent = nullptr);

    QPointer<DeviceManager> manager;

    void boot();
    void alert(const QString &text, const std::optional<QString> &source, bool isAI);

    bool enabled() const { return on; }
    QString status() const { return statusText; }

signals:
    void enabledChanged();
    void statusChanged();
    // A line was handed to the relay, before its own filters.
    void offered(const QString &text, const std::optional<QString> &source, bool isAI);

private:
    const Platform &platform;
    bool on = false;
    QString statusText = QStringLiteral("OFF");
};
