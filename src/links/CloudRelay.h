#pragma once
#include "feeds/FeedPicture.h"
#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QUrl>

class CameraFeed;
class DeviceManager;
class QNetworkAccessManager;
struct Platform;

// Pushes live frames to the operator's remote-viewing relay.
class CloudRelay final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)

public:
    explicit CloudRelay(const Platform &platform, QObject *parent = nullptr);
    ~CloudRelay() override;

    QPointer<DeviceManager> manager;

    void boot();
    bool enabled() const { return on; }
    QString status() const { return statusText; }
    int failures() const { return failStreak; }

    // What one feed sends: its picture as the pass found it.
    struct Shot
    {
        FeedPicture picture;
        bool night = false;
        QString code;
        QString name;
    };
    // JPEG bytes of the shot at most maxWidth wide; empty without a frame.
    // Any thread: the pass runs it off the main thread.
    static QByteArray jpegData(const Shot &shot);
    // The main thread's share of a pass: the visible feeds' pictures.
    static QList<Shot> shotsOf(const QList<CameraFeed *> &feeds);
    // One pass over the visible feeds; the loop runs it every half second.
    QCoro::Task<> pushAll();

    static constexpr int maxWidth = 800;
    static constexpr int quality = 45;
    static constexpr double pause = 0.5;
    static constexpr int unreachableAfter = 20;

signals:
    void enabledChanged();
    void statusChanged();

private:
    void setEnabled(bool value);
    void setStatus(const QString &value);
    QString liveText() const;
    QCoro::Task<> runPusher();
    void reportRejected();

    const Platform &platform;
    bool on = false;
    QString statusText = QStringLiteral("OFF — LOCAL ONLY");
    QUrl url;
    QString token;
    int failStreak = 0;
    bool rejected = false;
    bool pushing = false;
    QNetworkAccessManager *http = nullptr;
};
