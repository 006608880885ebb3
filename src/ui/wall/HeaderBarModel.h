#pragma once
#include "core/DeviceManager.h"
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

// How one chip or tool button of the header bar looks in a given state.
struct HeaderChip
{
    QString text;
    QString icon;        // symbol name; empty for a chip with a dot mark
    QColor content;      // text and icon
    QColor fill;         // transparent for none
    QColor outline;      // transparent for none
    QColor mark;         // the dot of the auto-save and record chips
    qreal markSize = 0;
    bool breathes = false; // the dot swings with the bar's pulse
    bool blinks = false;   // the dot follows the record blink
    qreal spacing = 5;
    QString help;

    bool operator==(const HeaderChip &) const = default;
};

// One segment of a segmented switch.
struct HeaderSegment
{
    QString icon;
    QString text;
    bool selected = false;
    QColor content;
    QColor fill;
    QColor selectedFill; // the fill this segment has while selected

    bool operator==(const HeaderSegment &) const = default;
};

// The header bar's readouts without pixels: every value follows the
// controller's current state.
class HeaderBarModel final
{
public:
    HeaderBarModel() = delete;

    static constexpr qreal height = 46;
    static constexpr double blinkPeriod = 0.18;

    static QString cameraCountText(qsizetype count);
    static QColor cameraCountColour(qsizetype count);

    static HeaderChip autoSave(bool armed);
    static HeaderChip layout(bool gridMode);
    static HeaderChip record(bool recording);
    // Opacity of the record dot at a wall-clock time: on and off every 0.18 s.
    static qreal recordBlink(const QDateTime &at);
    // The pulse dot and the breathing auto-save dot between rest (0) and full (1).
    static qreal emblemOpacity(qreal pulse) { return 0.25 + 0.75 * pulse; }
    static qreal emblemGlow(qreal pulse) { return 1 + 5 * pulse; }
    static qreal autoSaveDotOpacity(bool armed, qreal pulse) { return armed ? 0.3 + 0.7 * pulse : 0.8; }

    static QList<HeaderSegment> aiSegments(DeviceManager::AIMode current);
    static QList<HeaderSegment> runSegments(DeviceManager::RunMode current);
    static QString aiHelp();
    static QString runHelp();

    static HeaderChip siren(bool on);
    static HeaderChip narration(DeviceManager::Narration current);
    static HeaderChip mission(bool showMission);
    static HeaderChip settings();
    static HeaderChip addCamera();
    static QString sourceHelp();
};
