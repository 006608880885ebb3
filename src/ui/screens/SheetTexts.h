#pragma once
#include <QColor>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>

class MissionStore;

// The texts and colours of the mission editor's model section, the spend
// readout, the settings sheet and its two panels, without pixels.
namespace SheetTexts {

// Daily cost: 3600 watcher calls, plus 180 adjudicator calls while escalating.
double dailyEstimate(const QString &watcher, const QString &adjudicator, bool escalate);
QString estimateLine(double usd);
// The cap as the locale writes it, and the operator's entry read back; text
// that is no finite number is refused.
QString capText(double usd, const QLocale &locale);
std::optional<double> parseCap(const QString &text, const QLocale &locale);

QColor spendColour(bool overCap);
QString spendTooltip(int calls, const QString &watcher, const QString &adjudicator, bool escalate);

// A file size in decimal units, as the file browser writes it.
QString byteSize(qint64 bytes);
QString storageCounts(qsizetype frames, int clips);

struct Line
{
    QString text;
    QColor colour;
};
Line timelapse(qsizetype frames, double seconds);
QString schedule(int start, int end);
QString readText(const QStringList &lines);
QString occupancy(int now, int peak);

QColor tier(int threat);
QString priorityText(int threat);
QString stamp(bool busy, const std::optional<QDateTime> &lastRun);
bool engineOk(const QString &status);
QString changeLine(const std::optional<QString> &changes);
QString tagLine(const QStringList &tags);

// What leaves the computer. Local only when nothing of the list below is on.
struct Privacy
{
    bool cloudAnalyst = false;
    bool keyStored = false;
    bool uplink = false;
    QString uplinkStatus = {};
    bool remoteView = false;
    bool phoneAlerts = false;
    bool cloudVoice = false;
};
struct Row
{
    QString key;
    QString value;
    bool ok = false;
};
Row privacyRow(const Privacy &p);
Row engineRow(bool local, const QString &status);

} // namespace SheetTexts
