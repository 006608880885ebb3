#pragma once
#include "feeds/Snapshot.h"
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <optional>

class DeviceManager;
struct Platform;

// Answers the operator's questions about the day from a plain-text picture
// of the whole console, in the cloud whenever a key exists (there is no
// local path), and attaches the saved frames an answer cites.
class ChatEngine final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool thinking READ thinking NOTIFY thinkingChanged)

public:
    explicit ChatEngine(const Platform &platform, QObject *parent = nullptr);

    QPointer<DeviceManager> manager;

    struct Msg
    {
        Msg(QString role, QString text, QList<Snapshot> evidence = {})
            : id(QUuid::createUuid()), role(std::move(role)), text(std::move(text)), evidence(std::move(evidence)) {}
        QUuid id;
        QString role; // "user" or "assistant"
        QString text;
        QList<Snapshot> evidence;
    };

    const QList<Msg> &messages() const { return transcript; }
    bool thinking() const { return busy; }

    // Whether the question was taken: false for a blank one and while an
    // answer is pending, so the view can keep what was typed.
    bool ask(const QString &question);
    void clear();

    // The day as text: cameras, occupancy, mission, the latest read, the
    // numbered library of saved frames, then `log`. Empty without a controller.
    QString buildContext(const QList<Snapshot> &evidence, const QString &log) const;
    // Today's log lines for the context, read off the main thread; the newest
    // activity lines when the file cannot be read.
    QCoro::Task<QString> recentLog() const;

    // One question to the cloud: the answer, or the failure text to show.
    QCoro::Task<QString> call(const QString &model, const QString &key, const QString &context,
                              const QString &question, const std::optional<QByteArray> &frameB64, bool hindi,
                              const QList<QMap<QString, QString>> &history);

    // The answer without its evidence line, and the frames it cites.
    static std::pair<QString, QList<Snapshot>> extractEvidence(const QString &text, const QList<Snapshot> &library);
    static QString freeModel();

    static const QString systemPrompt;
    static const QString hindiSuffix;
    static const QString noKeyText;
    static constexpr double timeoutSeconds = 40;

signals:
    void messagesChanged();
    void thinkingChanged();

private:
    void setThinking(bool value);
    void append(const Msg &m);
    QCoro::Task<> answer(const QString &question, const QString &key, const QString &model, bool hindi,
                         const QList<Snapshot> &library, const QString &head,
                         const QList<QMap<QString, QString>> &history);

    const Platform &platform;
    QList<Msg> transcript;
    bool busy = false;
};
