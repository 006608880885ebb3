#pragma once
#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>

// One match of the active mission; kept in memory only.
struct MissionEvent
{
    QUuid id = QUuid::createUuid();
    QDateTime date;
    QString subject;
    QString source;
    int priority = 0;
    std::optional<QUuid> snapshotID;
};
