#pragma once
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <optional>

struct Platform;

// Desktop notifications for the events the console narrates.
class Notifier final : public QObject
{
    Q_OBJECT
public:
    explicit Notifier(const Platform &platform, QObject *parent = nullptr);
    ~Notifier() override;

    // The process-wide notifier: the first one made, while it lives.
    static QPointer<Notifier> shared;

    void boot();
    // imagePath: an evidence frame to show with the notification.
    void push(const QString &title, const QString &body, const QString &key, double minGap = 60,
              const std::optional<QString> &imagePath = std::nullopt);

    bool authorized() const { return allowed; }

private:
    const Platform &platform;
    bool allowed = false;
    QHash<QString, QDateTime> lastNotify;
};
