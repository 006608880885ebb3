#include "intel/SpendMeter.h"
#include <QString>

SpendMeter::SpendMeter(const Platform &platform, QObject *parent) : QObject(parent), platform(platform) {}

QString SpendMeter::shortLabel() const
{
    return QString::asprintf(today < 0.01 ? "$%.4f" : "$%.2f", today);
}
