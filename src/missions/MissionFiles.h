#pragma once
#include "missions/MissionSpec.h"
#include <QByteArray>
#include <optional>

// The store's three JSON files: their reading and writing, without the store.
namespace MissionFiles {

struct Library
{
    QList<MissionSpec> missions; // stored missions that decode, then any template missing from them
    QString activeID;            // the stored active id when it names one of them, else the first template's
};
// Nothing when the file is not a usable library (not an object, empty, or
// "missions" missing or not an array of objects).
std::optional<Library> decodeLibrary(const QByteArray &bytes);
QByteArray encodeLibrary(const QList<MissionSpec> &missions, const QString &activeID);

struct Models
{
    std::optional<QString> watcher;
    std::optional<QString> adjudicator;
    std::optional<bool> useAdjudicator;
};
std::optional<Models> decodeModels(const QByteArray &bytes);
QByteArray encodeModels(const QString &watcher, const QString &adjudicator, bool useAdjudicator);

struct State
{
    std::optional<QString> day;
    std::optional<QString> mission;
    qint64 count = 0;       // 0 unless a whole number of at least 0
    double duration = 0;    // seconds; 0 unless finite and within one day
};
std::optional<State> decodeState(const QByteArray &bytes);
QByteArray encodeState(const QString &day, qint64 count, double duration, const QString &mission);

} // namespace MissionFiles
