/*
 * Bundles one captured image with its file path and capture details. Each construction from these
 * values draws a new random id, while a copy keeps the id of its source.
 */
#pragma once
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QUuid>
#include <optional>

// One saved evidence frame. `url` is the absolute path of the JPEG file.
struct Snapshot
{
    Snapshot(QDateTime date, QString url, QImage image, QString deviceName, QString code,
             QString trigger, std::optional<bool> flagged = std::nullopt)
        : id(QUuid::createUuid()), date(std::move(date)), url(std::move(url)), image(std::move(image)),
          deviceName(std::move(deviceName)), code(std::move(code)), trigger(std::move(trigger)),
          flagged(flagged) {}

    QUuid id;
    QDateTime date;
    QString url;
    QImage image;
    QString deviceName;
    QString code;
    QString trigger;
    // Unset unless a value was passed, which differs from false.
    std::optional<bool> flagged;
};
