#pragma once
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QUuid>

// One saved video clip. `url` is the absolute path of the MP4 file; a null
// poster means none could be made.
struct Clip
{
    Clip(QDateTime date, QString url, QImage poster, QString code, double duration, QString trigger)
        : id(QUuid::createUuid()), date(std::move(date)), url(std::move(url)), poster(std::move(poster)),
          code(std::move(code)), duration(duration), trigger(std::move(trigger)) {}

    QUuid id;
    QDateTime date;
    QString url;
    QImage poster;
    QString code;
    double duration = 0;
    QString trigger;
};
