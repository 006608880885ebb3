#pragma once
#include <QObject>
#include <QString>

class QLocalServer;

// Keeps one console per user: the first launch listens on a local socket;
// a later launch knocks on it (which raises the running console) and ends.
class SingleInstance final : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(QString name = defaultName(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // The socket for this user: in the private runtime folder when there is
    // one, else in the temporary folder; the user id keeps two users apart.
    static QString defaultName();

    // True when this process is the console to run (it now listens, or
    // could not listen and runs alone); false when a running console was
    // told to come forward and this launch should end.
    bool claim();

    QString name() const { return m_name; }
    bool isListening() const;

signals:
    // Another launch asked for the console.
    void activated();

private:
    void accept();

    QString m_name;
    QLocalServer *m_server;
};
