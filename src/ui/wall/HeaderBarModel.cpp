/*
 * Turns plain state, such as a flag, a camera count or the current mode, into ready descriptions
 * of the header bar's parts: wording, icon name, colours and tooltip. The functions work from
 * their arguments, the Theme colours and DeviceManager's mode lists and keep no changing state, so
 * the order of calls does not matter. Where a chip or segment can be switched, its active look is
 * mostly black content on a solid fill. Movement is only flagged in the chips; the opacity of a
 * dot at a given moment comes from recordBlink and the pulse functions in the header.
 */
#include "ui/wall/HeaderBarModel.h"
#include "ui/kit/Theme.h"
#include <cmath>

namespace {
// Works on a copy, so the Theme colour passed in stays unchanged. The given opacity replaces the
// alpha the colour had; it does not multiply it.
QColor at(QColor c, qreal opacity)
{
    c.setAlphaF(float(opacity));
    return c;
}
const QColor black = Qt::black;
// Assigned wherever nothing should be filled or outlined: a default QColor is invalid rather than
// transparent, and the two do not compare equal.
const QColor none = Qt::transparent;
} // namespace

QString HeaderBarModel::cameraCountText(qsizetype count)
{
    // Pads to two digits but never cuts: 3 gives "CAMERAS 03" and 120 gives "CAMERAS 120". The
    // cast makes the argument match %lld, since qsizetype need not be long long on every platform.
    return QStringLiteral("CAMERAS ") + QString::asprintf("%02lld", static_cast<long long>(count));
}

QColor HeaderBarModel::cameraCountColour(qsizetype count)
{
    return count == 0 ? Theme::amber : Theme::dim;
}

HeaderChip HeaderBarModel::autoSave(bool armed)
{
    HeaderChip c;
    c.spacing = 6;
    c.markSize = 6;
    c.fill = none;
    c.help = QStringLiteral("Auto-save — ON saves a frame whenever there is motion, sound or a person; OFF pauses "
                            "that (you can still save one by hand)");
    if (armed) {
        c.text = QStringLiteral("AUTO-SAVE ON");
        c.content = Theme::red;
        c.mark = Theme::red;
        c.outline = at(Theme::red, 0.45);
        // Set only while armed, in step with autoSaveDotOpacity: armed, the dot swings from 0.3 to
        // 1.0 with the pulse; otherwise it holds 0.8.
        c.breathes = true;
    } else {
        c.text = QStringLiteral("AUTO-SAVE OFF");
        c.content = Theme::dim;
        c.mark = Theme::dim;
        c.outline = at(Theme::dim, 0.45);
    }
    return c;
}

// The text names the mode passed in, not the one a click would switch to. This chip has an icon
// instead of a dot, so mark and markSize keep their defaults.
HeaderChip HeaderBarModel::layout(bool gridMode)
{
    HeaderChip c;
    c.outline = at(Theme::accent, 0.4);
    c.help = QStringLiteral("Toggle consolidated grid (all streams) vs spotlight view");
    if (gridMode) {
        c.text = QStringLiteral("GRID");
        c.icon = QStringLiteral("square.grid.2x2.fill");
        c.content = black;
        c.fill = Theme::accent;
    } else {
        c.text = QStringLiteral("SPOTLIGHT");
        c.icon = QStringLiteral("rectangle.fill");
        c.content = Theme::dim;
        c.fill = at(Theme::accent, 0.12);
    }
    return c;
}

HeaderChip HeaderBarModel::record(bool recording)
{
    HeaderChip c;
    c.markSize = 7;
    c.outline = at(Theme::red, 0.4);
    c.help = QStringLiteral("Record the primary feed to ~/Videos/Kestrel (R)");
    if (recording) {
        c.text = QStringLiteral("REC");
        c.content = black;
        c.fill = Theme::red;
        // White, because the idle state's red dot would vanish against the red fill.
        c.mark = Qt::white;
        c.blinks = true;
    } else {
        c.text = QStringLiteral("RECORD");
        c.content = Theme::dim;
        c.fill = at(Theme::accent, 0.12);
        c.mark = Theme::red;
    }
    return c;
}

qreal HeaderBarModel::recordBlink(const QDateTime &at)
{
    // The phase follows the wall clock from 1 January 2001 UTC, so every
    // record mark on screen blinks together.
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    // 500 ms after the reference t is 0.5, and 0.5 / 0.18 = 2.78 truncates to 2: even, so full
    // opacity. At 200 ms the quotient 1.11 gives 1: odd, so 0.1.
    const double t = double(reference.msecsTo(at)) / 1000.0;
    const long long n = static_cast<long long>(std::trunc(t / blinkPeriod));
    // Before the reference n can be negative and n % 2 can be -1, so the test is against 0 rather
    // than 1.
    return n % 2 == 0 ? 1.0 : 0.1;
}

// Segments follow the order of allCases, and the one equal to current is selected. Any mode other
// than cloud gets the cpu icon.
QList<HeaderSegment> HeaderBarModel::aiSegments(DeviceManager::AIMode current)
{
    QList<HeaderSegment> out;
    for (DeviceManager::AIMode mode : DeviceManager::allCases<DeviceManager::AIMode>()) {
        HeaderSegment s;
        s.icon = mode == DeviceManager::AIMode::cloud ? QStringLiteral("cloud.fill") : QStringLiteral("cpu");
        s.text = DeviceManager::rawValue(mode);
        s.selected = mode == current;
        s.content = s.selected ? black : Theme::dim;
        // Set on unselected segments too, so a view knows the colour a segment will take before it
        // is chosen; fill is what to paint now.
        s.selectedFill = Theme::accent;
        s.fill = s.selected ? s.selectedFill : none;
        out << s;
    }
    return out;
}

QList<HeaderSegment> HeaderBarModel::runSegments(DeviceManager::RunMode current)
{
    QList<HeaderSegment> out;
    for (DeviceManager::RunMode mode : DeviceManager::allCases<DeviceManager::RunMode>()) {
        HeaderSegment s;
        const bool always = mode == DeviceManager::RunMode::alwaysOn;
        s.icon = always ? QStringLiteral("infinity") : QStringLiteral("moon.zzz");
        s.text = DeviceManager::rawValue(mode);
        s.selected = mode == current;
        s.content = s.selected ? black : Theme::dim;
        // Always-on is amber when selected, unlike the accent used for the other run modes and for
        // the AI switch.
        s.selectedFill = always ? Theme::amber : Theme::accent;
        s.fill = s.selected ? s.selectedFill : none;
        out << s;
    }
    return out;
}

QString HeaderBarModel::aiHelp()
{
    return QStringLiteral("AI backend — CLOUD sends frames to OpenRouter (needs ~/.config/kestrel/openrouter.key); "
                          "LOCAL runs fully on this computer (a local model server + on-device vision), nothing "
                          "leaves this computer.");
}

QString HeaderBarModel::runHelp()
{
    return QStringLiteral("Run mode — STANDARD watches while the computer is awake and pauses on sleep. ALWAYS-ON "
                          "keeps the computer awake so monitoring never pauses and relaunches Kestrel at login (a "
                          "powered-off computer still can't watch). Switching modes does not disturb live cameras.");
}

HeaderChip HeaderBarModel::siren(bool on)
{
    HeaderChip c;
    c.icon = on ? QStringLiteral("bell.fill") : QStringLiteral("bell.slash");
    c.content = on ? black : Theme::dim;
    c.fill = on ? Theme::amber : none;
    c.outline = none;
    c.help = QStringLiteral("Audible siren on high-threat events");
    return c;
}

// No language counts as "off", so the chip stays filled whichever is current and only its text
// changes.
HeaderChip HeaderBarModel::narration(DeviceManager::Narration current)
{
    HeaderChip c;
    c.text = DeviceManager::rawValue(current);
    c.content = black;
    c.fill = Theme::accent;
    c.outline = none;
    c.help = QStringLiteral("Toggle narration language — English / Hindi");
    return c;
}

HeaderChip HeaderBarModel::mission(bool showMission)
{
    HeaderChip c;
    c.icon = QStringLiteral("scope");
    // The mission colour moves from the icon to the background when the panel shows, with black
    // taking its place on the icon.
    c.content = showMission ? black : Theme::mission;
    c.fill = showMission ? Theme::mission : none;
    c.outline = none;
    c.help = QStringLiteral("Mission — tell Kestrel what to watch for (Ctrl+M)");
    return c;
}

HeaderChip HeaderBarModel::settings()
{
    HeaderChip c;
    c.icon = QStringLiteral("gearshape.fill");
    c.content = Theme::dim;
    c.fill = none;
    c.outline = none;
    c.help = QStringLiteral("Settings — ops, AI analyst, storage (Ctrl+,)");
    return c;
}

HeaderChip HeaderBarModel::addCamera()
{
    HeaderChip c;
    c.icon = QStringLiteral("plus.viewfinder");
    c.text = QStringLiteral("ADD CAMERA");
    c.content = black;
    c.fill = Theme::accent;
    c.outline = none;
    c.help = QStringLiteral("Add a camera — Android or iPhone via the Prism app (pair code), or any IP/MJPEG camera");
    return c;
}

QString HeaderBarModel::sourceHelp()
{
    return QStringLiteral("Choose which cameras drive live activity, events and AI");
}
