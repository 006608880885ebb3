#pragma once
#include <QString>

// Starting the console when the user logs in.
class LoginLaunch
{
public:
    virtual ~LoginLaunch() = default;
    virtual bool isEnabled() const = 0;
    // Each returns whether the change took effect.
    virtual bool enable() = 0;
    virtual bool disable() = 0;
};

// An XDG autostart entry: $XDG_CONFIG_HOME/autostart/kestrel.desktop.
class AutostartLaunch final : public LoginLaunch
{
public:
    // program: the executable the entry starts.
    explicit AutostartLaunch(QString program);

    bool isEnabled() const override;
    bool enable() override;
    bool disable() override;

    static QString entryPath();

private:
    QString program;
};
