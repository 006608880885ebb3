#pragma once
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;

// Keeps one console per user and config folder. Whoever takes the lock file
// in the config folder is the console and listens on a local socket; a later
// launch finds the lock held, knocks on the socket (which raises the running
// console) and ends. The lock decides, so two launches at the same moment
// never both run; a lock left by a killed console is taken over.
class SingleInstance final : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(QString name = defaultName(), QString lockPath = defaultLockPath(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // The socket for this user and config folder: in the private runtime
    // folder when there is one, else in the temporary folder; the user id
    // and the config folder keep two users (and two configurations) apart.
    static QString defaultName();
    // "console.lock" in the config folder.
    static QString defaultLockPath();

    // True when this process is the console to run (it holds the lock and
    // listens, or no lock can be kept there and it runs alone); false when
    // a running console was told to come forward and this launch should end.
    bool claim();

    QString name() const { return m_name; }
    bool isListening() const;

signals:
    // Another launch asked for the console.
    void activated();

private:
    void accept();
    bool knock() const;
    void listen();

    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server;
};
