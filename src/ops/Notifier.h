#pragma once
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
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

    // A picture copy is removed when its notification closes, and at the
    // latest this long after it was posted.
    static constexpr double pictureLifetime = 600;

    void boot();
    // imagePath: an evidence frame to show with the notification.
    void push(const QString &title, const QString &body, const QString &key, double minGap = 60,
              const std::optional<QString> &imagePath = std::nullopt);

    bool authorized() const { return allowed; }
    // Picture copies handed to the notification service and not yet removed.
    QSet<QString> pictureCopies() const { return copies; }

private:
    QString pictureCopy(const QString &evidencePath);
    void discardPicture(const QString &copy);

    const Platform &platform;
    bool allowed = false;
    QHash<QString, qint64> lastNotify; // steady
    QSet<QString> copies;
    QHash<quint32, QString> pictureOf;
    // Closed before the service told us their id.
    QSet<quint32> closedEarly;
};
