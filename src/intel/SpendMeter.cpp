/*
 * Prices each finished call, adds the cost to a run total and a day total, and checks the latter
 * against the cap. The file is read once at construction and rewritten after every recorded call
 * or cap assignment. The run total and call count are never stored.
 */
#include "intel/SpendMeter.h"
#include "intel/ModelCatalog.h"
#include "intel/SpendFile.h"
#include "platform/Clock.h"
#include "platform/Places.h"
#include "platform/Platform.h"
#include "platform/SmallFile.h"
#include <cmath>

SpendMeter::SpendMeter(const Platform &platform, QObject *parent)
    : QObject(parent), platform(platform), path(platform.places->configFile(QStringLiteral("spend.json"))),
      day(todayKey())
{
    load();
}

QString SpendMeter::todayKey() const { return platform.clock->now().toString(QStringLiteral("yyyyMMdd")); }

void SpendMeter::setToday(double value)
{
    if (today != value) {
        today = value;
        emit todayUSDChanged();
    }
}

void SpendMeter::setDailyCapUSD(double value)
{
    if (!std::isfinite(value) || value < 0)
        value = 0;
    if (cap != value) {
        cap = value;
        emit dailyCapUSDChanged();
    }
    save();
}

void SpendMeter::record(const QString &model, std::optional<qint64> promptTokens,
                        std::optional<qint64> completionTokens)
{
    const ModelOption &option = ModelCatalog::option(model);
    // Prices are per million tokens: at 2 in and 10 out, 3000 and 500 tokens cost (6000 + 5000) /
    // 1000000 = 0.011.
    const double cost = promptTokens && completionTokens
                            ? (option.inPrice * double(*promptTokens) + option.outPrice * double(*completionTokens)) /
                                  1'000'000
                            : option.callCost();
    // Must precede the addition, or the first call after midnight would join yesterday's total and
    // be wiped with it.
    rollDayIfNeeded();
    session += cost;
    emit sessionUSDChanged();
    setToday(today + cost);
    ++callCount;
    emit callsChanged();
    save();
}

bool SpendMeter::overCap()
{
    rollDayIfNeeded();
    return cap > 0 && today >= cap;
}

QString SpendMeter::shortLabel()
{
    rollDayIfNeeded();
    return QString::asprintf(today < 0.01 ? "$%.4f" : "$%.2f", today);
}

void SpendMeter::rollDayIfNeeded()
{
    const QString now = todayKey();
    if (now == day)
        return;
    // Not saved here; until the next save the file keeps the old day, whose total load() ignores.
    day = now;
    setToday(0);
}

void SpendMeter::load()
{
    const std::optional<QByteArray> bytes = readSmallFile(path);
    const std::optional<SpendFile> file = bytes ? SpendFile::decode(*bytes) : std::nullopt;
    if (!file)
        return;
    // The cap outlives its day; the total is taken only when the stored day matches.
    cap = file->cap.value_or(0);
    if (file->day == day)
        today = file->today.value_or(0);
}

void SpendMeter::save() const { writeFileAtomically(path, SpendFile::encode(day, today, cap)); }
