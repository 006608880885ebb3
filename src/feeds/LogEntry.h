#pragma once
#include <QDateTime>
#include <QString>
#include <QUuid>

// One line of the terse system log.
struct LogEntry
{
    enum class Level { info, ok, warn, alert };

    LogEntry(QString text, Level level, QDateTime date = QDateTime::currentDateTime())
        : id(QUuid::createUuid()), date(std::move(date)), text(std::move(text)), level(level) {}

    QUuid id;
    QDateTime date;
    QString text;
    Level level;

    // The case name, as written to the daily disk log.
    static QString levelName(Level level);
};
