#pragma once
#include <QObject>

struct Platform;

// Cost of the analyst's cloud calls: this run, today, and the daily cap.
class SpendMeter final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double sessionUSD READ sessionUSD NOTIFY sessionUSDChanged)
    Q_PROPERTY(double todayUSD READ todayUSD NOTIFY todayUSDChanged)
    Q_PROPERTY(int calls READ calls NOTIFY callsChanged)
    Q_PROPERTY(double dailyCapUSD READ dailyCapUSD NOTIFY dailyCapUSDChanged)

public:
    explicit SpendMeter(const Platform &platform, QObject *parent = nullptr);

    double sessionUSD() const { return session; }
    double todayUSD() const { return today; }
    int calls() const { return callCount; }
    double dailyCapUSD() const { return cap; }

    bool overCap() const { return cap > 0 && today >= cap; }
    QString shortLabel() const;

signals:
    void sessionUSDChanged();
    void todayUSDChanged();
    void callsChanged();
    void dailyCapUSDChanged();

private:
    const Platform &platform;
    double session = 0;
    double today = 0;
    int callCount = 0;
    double cap = 0;
};
