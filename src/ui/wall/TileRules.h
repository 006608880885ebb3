#pragma once
#include "feeds/CameraFeed.h"
#include <QColor>
#include <QList>
#include <QString>
#include <optional>

// What a camera tile shows, decided without pixels.
namespace TileRules {

// The red outline and "◉ MOTION EVENT": strictly above 0.18.
bool motionAlarm(double motion);
// "NO LIGHT / LENS OBSCURED": a live camera, darker than 0.01, not night-boosted.
// No luma (not measured yet) is no verdict.
bool darkBanner(CameraFeed::Status status, std::optional<double> luma, bool nightOn);

// The overlay layers one tile draws. HUD and marks belong to the primary
// tile; marks also need an engine and must come from this tile's camera.
struct Layers
{
    bool heat = false;
    bool hud = false;
    bool marks = false;
    bool fx = false;
    bool operator==(const Layers &) const = default;
};
struct LayerInputs
{
    bool isPrimary = false;
    bool hasIntel = false;
    bool showHeat = false;
    bool showMarks = false;
    bool showHUD = false;
    bool showFX = false;
    // Id of the camera the marks were found on; none when unknown.
    std::optional<QString> marksFeedID;
    QString feedID;
};
Layers layers(const LayerInputs &in);

// One capsule of the header row.
struct Control
{
    enum class Action { zoomOut, resetZoom, zoomIn, hud, marks, heat, fx, fill, night, expand, more };
    Action action;
    bool chip = false; // a layer switch rather than a one-shot pill
    QString label;     // empty for an icon-only pill
    QString icon;      // symbol name; empty for none
    bool lit = false;
    QColor color;
    QString help;
    bool operator==(const Control &) const = default;
};
struct ControlInputs
{
    bool isPrimary = false;
    double zoom = 1;
    bool fillMode = false;
    CameraFeed::NightMode nightMode = CameraFeed::NightMode::off;
    bool nightOn = false;
    bool fullscreenSet = false;
    bool showHUD = false;
    bool showMarks = false;
    bool showHeat = false;
    bool showFX = false;
};
QList<Control> controls(const ControlInputs &in);
// A layer chip's own help text.
QString chipHelp(const QString &label);

// Footer read-outs: text and colour.
struct Readout
{
    QString text;
    QColor color;
    bool operator==(const Readout &) const = default;
};
QString fpsText(double fps);
// The rate the footer shows: none while the camera is not live, for what it
// last measured is not what it sends now.
std::optional<QString> rateText(CameraFeed::Status status, double fps);
Readout motionReadout(double motion);
Readout audioReadout(double dB);

} // namespace TileRules
