#pragma once
#include <QObject>
#include <QString>
#include <optional>

struct Platform;

// Cost of the analyst's cloud calls: this run, today, and the daily cap.
// Today's total and the cap live in spend.json across restarts.
class SpendMeter final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double sessionUSD READ sessionUSD NOTIFY sessionUSDChanged)
    Q_PROPERTY(double todayUSD READ todayUSD NOTIFY todayUSDChanged)
    Q_PROPERTY(int calls READ calls NOTIFY callsChanged)
    Q_PROPERTY(double dailyCapUSD READ dailyCapUSD WRITE setDailyCapUSD NOTIFY dailyCapUSDChanged)

public:
    explicit SpendMeter(const Platform &platform, QObject *parent = nullptr);

    double sessionUSD() const { return session; }
    double todayUSD() const { return today; }
    int calls() const { return callCount; }
    double dailyCapUSD() const { return cap; }
    // Stores the cap (0 = none) and rewrites the file, also when unchanged.
    void setDailyCapUSD(double value);

    // One finished cloud call; absent counts are priced as a nominal call.
    void record(const QString &model, std::optional<qint64> promptTokens, std::optional<qint64> completionTokens);

    // Both read today's figures: a new day is rolled over first, so a cap
    // reached yesterday does not keep pausing the analyst.
    bool overCap();
    QString shortLabel();
    void rollDayIfNeeded();

signals:
    void sessionUSDChanged();
    void todayUSDChanged();
    void callsChanged();
    void dailyCapUSDChanged();

private:
    QString todayKey() const;
    void setToday(double value);
    void load();
    void save() const;

    const Platform &platform;
    const QString path;
    double session = 0;
    double today = 0;
    int callCount = 0;
    double cap = 0;
    QString day;
};
