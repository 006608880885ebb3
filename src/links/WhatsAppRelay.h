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
    // Lines remembered as sent, each until it can no longer hold a repeat back.
    qsizetype rememberedLines() const { return lastBody.size(); }

signals:
    void enabledChanged();
    void statusChanged();
    // A line was handed to the relay, before its own filters.
    void offered(const QString &text, const std::optional<QString> &source, bool isAI);
    // A line passed every filter and gap and goes to the router.
    void sending(const QString &text);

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
    // When each source, any line and each line were last sent, on the
    // steady clock; only what can still hold a line back is kept.
    QHash<QString, qint64> lastSent;
    qint64 lastSentAny = 0;
    QHash<QString, qint64> lastBody;
    QNetworkAccessManager *http = nullptr;
};
