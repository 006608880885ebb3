#pragma once
#include "platform/KeepAwake.h"
#include "platform/NotificationBus.h"
#include <QStringList>
#include <memory>
#include <vector>

// Keep-awake that counts the locks alive; absent when `available` is false.
class FakeKeepAwake final : public KeepAwake
{
public:
    std::unique_ptr<KeepAwakeToken> begin(const QString &reason) override;
    bool available = true;
    int begun = 0;
    std::shared_ptr<int> held = std::make_shared<int>(0);
    QString lastReason;
};

// A notification service that records what it was asked to show.
class FakeNotificationBus final : public NotificationBus
{
public:
    struct Shown
    {
        QString title;
        QString body;
        QString imagePath;
    };
    bool available() override { return up; }
    void show(const QString &title, const QString &body, const QString &imagePath,
              std::function<void(quint32)> posted = {}) override
    {
        shown.push_back({title, body, imagePath});
        if (posted)
            posted(quint32(shown.size()));
    }
    // The service closes the notification with this id (ids count from 1).
    void close(quint32 id)
    {
        if (closed)
            closed(id);
    }
    bool up = true;
    std::vector<Shown> shown;
};
