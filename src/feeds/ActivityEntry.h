/*
 * Holds one feed line as plain data: constructing it draws a fresh random id, so two lines with
 * equal text stay distinct, and stamps the current time unless a date is passed.
 */
#pragma once
#include "feeds/LogEntry.h"
#include <optional>

// One line of the narrated activity feed.
struct ActivityEntry
{
    ActivityEntry(QString text, LogEntry::Level level, std::optional<QString> source,
                  std::optional<QUuid> snapshotID = std::nullopt, bool isAI = false,
                  QDateTime date = QDateTime::currentDateTime())
        : id(QUuid::createUuid()), date(std::move(date)), text(std::move(text)), level(level),
          source(std::move(source)), snapshotID(snapshotID), isAI(isAI) {}

    QUuid id;
    QDateTime date;
    QString text;
    LogEntry::Level level;
    std::optional<QString> source;
    std::optional<QUuid> snapshotID;
    bool isAI = false;
};
