#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

// The members of spend.json that are usable; any other member reads as absent.
struct SpendFile
{
    std::optional<QString> day;
    std::optional<double> today;
    std::optional<double> cap;

    // Nothing when the bytes are not a JSON object.
    static std::optional<SpendFile> decode(const QByteArray &bytes);
    static QByteArray encode(const QString &day, double today, double cap);
};
