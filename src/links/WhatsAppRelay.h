#pragma once
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <optional>

class DeviceManager;
class QNetworkAccessManager;
struct Platform;

// Sends important activity lines to the operator's phone through a message router.
class WhatsAppRelay final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)

public:
    explicit WhatsAppRelay(const Platform &platform, QObject *parent = nullptr);
    ~WhatsAppRelay() override;

    QPointer<DeviceManager> manager;

    void boot();
    void alert(const QString &text, const std::optional<QString> &source, bool isAI);

    bool enabled() const { return on; }
    QString status() const { return statusText; }

    // The duplicate key of a line: lower case, the snapshot tail cut, only letters kept.
    static QString normalize(const QString &text);

    static constexpr double perSourceGap = 120;
    static constexpr double globalGap = 20;
    static constexpr double dedupWindow = 600;

signals:
    void enabledChanged();
    void statusChanged();
    // A line was handed to the relay, before its own filters.
    void offered(const QString &text, const std::optional<QString> &source, bool isAI);

private:
    void setEnabled(bool value);
    void setStatus(const QString &value);
    bool passesPhrases(const QString &text, bool isAI) const;

    const Platform &platform;
    bool on = false;
    QString statusText = QStringLiteral("OFF");
    std::optional<QUrl> sendURL;
    QString sendSecret;
    QString projectKey;
    QString to;
    QHash<QString, QDateTime> lastSent;
    std::optional<QDateTime> lastSentAny;
    QHash<QString, QDateTime> lastBody;
    QNetworkAccessManager *http = nullptr;
};
