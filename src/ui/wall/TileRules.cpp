/*
 * Decides what a camera tile shows, as plain functions from values to values with no state between
 * calls. layers picks the overlays, controls builds the header's capsules, and the read-out
 * functions turn measurements into footer text and colour. Measurements may be missing or not
 * finite, and the text functions put a fixed value in place of those that are not finite.
 */
#include "ui/wall/TileRules.h"
#include "ui/kit/Theme.h"
#include <cmath>

namespace TileRules {

// motionReadout repeats this threshold for its red, so the two must change together. A NaN
// compares false and raises no alarm.
bool motionAlarm(double motion)
{
    return motion > 0.18;
}

bool darkBanner(CameraFeed::Status status, std::optional<double> luma, bool nightOn)
{
    // `luma` is tested for presence, not for its value: a measured 0.0 is the darkest picture and
    // does raise the banner.
    return status == CameraFeed::Status::live && luma && *luma < 0.01 && !nightOn;
}

Layers layers(const LayerInputs &in)
{
    Layers l;
    l.heat = in.showHeat;
    l.fx = in.showFX;
    l.hud = in.isPrimary && in.showHUD;
    // Marks of another camera's scan would box things that are not there.
    l.marks = in.isPrimary && in.showMarks && in.hasIntel && in.marksFeedID && *in.marksFeedID == in.feedID;
    return l;
}

QString chipHelp(const QString &label)
{
    return QStringLiteral("Toggle ") + label + QStringLiteral(" layer");
}

// The order is the row's order from left to right, and TileRows also folds by it: among controls
// of equal rank the later goes first. A primary tile gets ten controls, any other five.
QList<Control> controls(const ControlInputs &in)
{
    using A = Control::Action;
    QList<Control> out;
    out.append({A::zoomOut, false, {}, QStringLiteral("minus.magnifyingglass"), false, Theme::accent,
                QStringLiteral("Zoom out")});
    // Has no icon, so TileRows shows its caption even on a row of symbols. Lit follows the exact
    // zoom: 1.04 reads "1.0x" and is lit.
    out.append({A::resetZoom, false, QString::asprintf("%.1fx", in.zoom), {}, in.zoom > 1.0, Theme::accent,
                QStringLiteral("Tap to reset zoom · drag the image to pan when zoomed")});
    out.append({A::zoomIn, false, {}, QStringLiteral("plus.magnifyingglass"), false, Theme::accent,
                QStringLiteral("Zoom in")});
    if (in.isPrimary) {
        out.append({A::hud, true, QStringLiteral("HUD"), QStringLiteral("viewfinder"), in.showHUD, Theme::accent,
                    QStringLiteral("Overlay telemetry HUD — timestamps, FPS, motion — on every feed")});
        out.append({A::marks, true, QStringLiteral("MARKS"), QStringLiteral("scope"), in.showMarks, Theme::accent,
                    QStringLiteral("Mark detected people, animals and objects with tracking boxes")});
        out.append({A::heat, true, QStringLiteral("HEAT"), QStringLiteral("flame.fill"), in.showHeat, Theme::amber,
                    QStringLiteral("Show a motion heat overlay — where movement is happening")});
        out.append({A::fx, true, QStringLiteral("FX"), QStringLiteral("sparkle"), in.showFX, Theme::accent,
                    QStringLiteral("Visual effects layer — scanlines and glow")});
    }
    out.append({A::fill, false, in.fillMode ? QStringLiteral("FILL") : QStringLiteral("FIT"),
                in.fillMode ? QStringLiteral("arrow.down.right.and.arrow.up.left")
                            : QStringLiteral("rectangle.arrowtriangle.2.outward"),
                false, Theme::accent,
                QStringLiteral("FIT shows the camera's full real frame; FILL crops to fill the panel")});
    QString night = QStringLiteral("NV ") + CameraFeed::nightModeText(in.nightMode);
    // In automatic mode the mode's name does not tell whether the boost is working just now, so
    // the suffix does.
    if (in.nightMode == CameraFeed::NightMode::autoMode && in.nightOn)
        night += QStringLiteral("·ON");
    out.append({A::night, false, night, in.nightOn ? QStringLiteral("moon.fill") : QStringLiteral("moon"), in.nightOn,
                Theme::accent, QStringLiteral("Night vision — brightens dark scenes; cycles AUTO / ON / OFF")});
    if (in.isPrimary)
        out.append({A::expand, false, {},
                    in.fullscreenSet ? QStringLiteral("arrow.down.right.and.arrow.up.left")
                                     : QStringLiteral("arrow.up.left.and.arrow.down.right"),
                    in.fullscreenSet, Theme::accent,
                    QStringLiteral("Expand this feed over the whole window — F or Esc to exit")});
    return out;
}

QString fpsText(double fps)
{
    // Pads to four characters with the point counted: 9.5 gives "09.5 FPS", 120 gives "120.0 FPS",
    // and a value that is not finite "00.0 FPS".
    return QString::asprintf("%04.1f FPS", std::isfinite(fps) ? fps : 0.0);
}

std::optional<QString> rateText(CameraFeed::Status status, double fps)
{
    if (status != CameraFeed::Status::live)
        return std::nullopt;
    return fpsText(fps);
}

namespace {
// Truncation toward zero; a value that is not finite reads as `fallback`.
int truncated(double v, int fallback)
{
    if (!std::isfinite(v))
        return fallback;
    // Clamped before the cast, because converting a double beyond int's range is undefined. NaN
    // would pass through the clamp, hence the check above.
    return int(std::trunc(std::clamp(v, -1e6, 1e6)));
}
} // namespace

// The colour follows the raw value, not the printed one: 0.185 reads "MOT 18%" in red, 0.18 the
// same text in the accent colour.
Readout motionReadout(double motion)
{
    const int pct = truncated(motion * 100, 0);
    return {QString::asprintf("MOT %02d%%", pct), motion > 0.18 ? Theme::red : Theme::accent};
}

// The sign counts toward the three characters: -5.7 gives "-05 dB". Negative infinity reads "-60
// dB" in the accent colour.
Readout audioReadout(double dB)
{
    const int level = truncated(dB, -60);
    return {QString::asprintf("%03d dB", level), dB > -18 ? Theme::red : Theme::accent};
}

} // namespace TileRules
