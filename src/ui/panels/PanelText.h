#pragma once
#include "feeds/ActivityEntry.h"
#include "feeds/CameraFeed.h"
#include <QColor>
#include <QList>
#include <QString>

// The side panels' texts and colours, apart from any widget, so the rules
// can be checked one by one. Numbers cut toward zero before printing; a value
// that is not finite prints the placeholder.
namespace PanelText {

// printf-style "%0Nd" of a value cut toward zero.
QString padded(double v, int width);

// Telemetry row.
QString fps(double fps);              // "07.5 FPS"
// The feed's rate as shown: none (00.0) while it shows nothing now, as when not live.
QString rate(const CameraFeed &feed);
QString lum(double luma);             // "LUM 045%"
QString motionPercent(double motion); // "18%"
QString audioLevel(double db);        // "-07"
QString statusWord(CameraFeed::Status s);
QColor lumColor(double luma);
// The camera's own: no reading before its first measurement, so no dark red.
QColor lumColor(const CameraFeed &feed);
QColor motionColor(double motion);    // accent when calm
QColor audioColor(double db);
QString removeHelp(bool network);

// Camera footer.
QString camerasHeader(int count);     // "CAMERAS · 3"
QString levels(double luma, double motion); // "L05 M50"
QString footerDB(double db);          // "-05dB"
QColor footerMotionColor(double motion);    // dim when calm
QColor footerAudioColor(double db);
QString hideMenuItem(bool hidden);    // "SHOW IN GRID" / "HIDE FROM GRID"
QString removeMenuItem(bool network); // "REMOVE CAMERA" / "HIDE THIS CAMERA"
QString hideHelp(bool hidden);

// Rail.
// Empty when nothing is hidden.
QString restoreLabel(int hidden);

// Scene panel.
bool coreHealthy(const QString &status);
bool shieldHealthy(const QString &status);
QString peopleText(bool present, int count); // "HUMAN x03" / "CLEAR"
QString sweepText(const std::optional<QDateTime> &lastScan);

// Activity deck.
QString trimBlanks(const QString &s); // spaces and tabs only
QList<ActivityEntry> shownActivity(const QList<ActivityEntry> &filtered, const QString &query);
QString emptyNotice(const QString &query);
struct Chip
{
    QString text;
    QColor fill;
    QColor ink;
};
Chip priorityChip(int threat);

} // namespace PanelText
