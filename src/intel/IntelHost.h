#pragma once
#include "feeds/LogEntry.h"
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

class CameraFeed;
class IntelEngine;
class MissionStore;

// What the scene engine and the analyst need of the controller that owns
// them: the journal, the feeds and the mission they read, the scene engine
// the analyst reads, the gate to the analyst and the events the scans raise.
// The owner outlives the engines, so they hold it by plain pointer.
class IntelHost
{
public:
    // ---- Journal
    virtual void post(const QString &text, LogEntry::Level level = LogEntry::Level::info) = 0;
    virtual void narrate(const QString &text, LogEntry::Level level = LogEntry::Level::info,
                         const std::optional<QString> &source = std::nullopt,
                         const std::optional<QUuid> &snapshotID = std::nullopt, bool isAI = false,
                         bool notify = false, bool forceSpeak = false) = 0;
    // One line for the daily log; callable from any thread.
    virtual void appendDiskLog(const QString &kind, const QString &text, LogEntry::Level level,
                               const std::optional<QString> &source) const = 0;

    // ---- What the engines read
    virtual const QList<CameraFeed *> &feeds() const = 0;
    virtual MissionStore *mission() const = 0;
    virtual IntelEngine *intel() const = 0;

    // ---- The gate to the analyst: spaced unless forced, never while it is busy
    virtual void requestAnalysis(const QString &trigger, CameraFeed *feed = nullptr, bool force = false,
                                 bool explicitRequest = false) = 0;

    // ---- What the scans and the analyst's reads raise
    virtual void onPresenceDetected(const QString &sourceCode) = 0;
    // cameraNotLive: the camera did not come back in time to tell.
    virtual void onPresenceCleared(const QString &sourceCode, bool cameraNotLive = false) = 0;
    virtual void onFaunaDetected(const QString &sourceCode, const QStringList &animals) = 0;
    // Animals announced before they could be named, now named.
    virtual void onFaunaNamed(const QString &sourceCode, const QStringList &animals) = 0;
    virtual void onMissionResult(bool matched, const QString &subject, int countDelta, int priority,
                                 const QString &source) = 0;

protected:
    // Never deleted through this interface.
    ~IntelHost() = default;
};
