#pragma once
#include <QDBusConnection>
#include <QString>
#include <memory>

// Holding one of these keeps the machine from sleeping; dropping it lets it
// sleep again.
class KeepAwakeToken
{
public:
    virtual ~KeepAwakeToken() = default;
};

// Keeps the system awake while a token is held.
class KeepAwake
{
public:
    virtual ~KeepAwake() = default;
    // A new token, or null when the system offers no way to stay awake.
    virtual std::unique_ptr<KeepAwakeToken> begin(const QString &reason) = 0;
};

// logind's sleep inhibitor: the lock lasts as long as the returned file
// descriptor stays open. Idle display blanking is left alone.
class LogindKeepAwake final : public KeepAwake
{
public:
    explicit LogindKeepAwake(QDBusConnection bus = QDBusConnection::systemBus());
    std::unique_ptr<KeepAwakeToken> begin(const QString &reason) override;

private:
    QDBusConnection bus;
};
