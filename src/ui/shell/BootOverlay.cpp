/*
 * Plays a timed boot screen driven by the delay service and drawn from tweens. The first show
 * event calls start(), then each showLine() schedules the next until the last one schedules
 * finish(), which reports done. Timed steps set tween targets and flags, while paintEvent() reads
 * the tweens at the current animation time, so drawing does not advance the sequence. cancel() and
 * the destructor take a shorter way to the same finish(), and the started, finished and bed flags
 * keep each ending from happening twice.
 */
#include "ui/shell/BootOverlay.h"
#include "platform/Delay.h"
#include "ui/kit/AnimationClock.h"
#include "ui/kit/Glow.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Ticker.h"
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

namespace {

constexpr int padding = 56;
constexpr int rowSpacing = 8;
const QString cursorGlyph = QStringLiteral("█");

double now()
{
    return AnimationClock::shared().now();
}

} // namespace

// Empty rows have no tone but still take one interval and one row of height, which gives a silent
// pause between groups.
const QList<BootOverlay::BootLine> &BootOverlay::lines()
{
    static const QList<BootLine> table{
        {QStringLiteral("KESTREL//HOME  v2.0"), Blip::key, true, false},
        {QStringLiteral("PRIVATE CAMERA NETWORK — WATCHING WHAT YOU CHOOSE"), Blip::key, false, false},
        {QString(), std::nullopt, false, false},
        {QStringLiteral("> INITIALIZING RENDER PIPELINE ............ OK"), Blip::confirm, false, false},
        {QStringLiteral("> REQUESTING CAMERA ACCESS ................ OK"), Blip::confirm, false, false},
        {QStringLiteral("> FINDING YOUR CAMERAS .................... OK"), Blip::confirm, false, false},
        {QStringLiteral("> LOADING OPERATOR MISSION ................ OK"), Blip::confirm, false, false},
        {QStringLiteral("> STARTING THE TIMELINE ................... OK"), Blip::confirm, false, false},
        {QString(), std::nullopt, false, false},
        {QStringLiteral("ALL SYSTEMS NOMINAL. EYES OPEN."), Blip::resolve, false, true},
    };
    return table;
}

// The title and final flags are tested before the text, so the '>' prefix matters for ordinary
// rows alone.
BootOverlay::RowStyle BootOverlay::styleOf(const BootLine &line)
{
    QColor glow = Theme::accent;
    glow.setAlphaF(0.45f);
    if (line.isTitle)
        return {Theme::tracked(Theme::mono(15, QFont::Bold), Theme::kernTitle), Theme::accent, glow};
    if (line.isFinal)
        return {Theme::tracked(Theme::mono(13, QFont::Bold), 0.4), Theme::accent, glow};
    const QFont regular = Theme::tracked(Theme::mono(13), 0.4);
    if (line.text.startsWith(QLatin1Char('>')))
        return {regular, Theme::dim, QColor()};
    return {regular, Theme::text2, QColor()};
}

BootOverlay::BootOverlay(Delay &delay, StartupSounds sounds, std::function<void()> done, QWidget *parent)
    : QWidget(parent), m_delay(delay), m_sounds(std::move(sounds)), m_done(std::move(done))
{
    setObjectName(QStringLiteral("bootOverlay"));
    setAttribute(Qt::WA_NoSystemBackground);
    // One tween per table row, under the same index, each starting at 0 (invisible).
    for (int i = 0; i < lines().size(); ++i)
        m_rows << Tween(0);
    // Blinking and sweeping run for as long as the overlay is up.
    m_ticker = new Ticker(this, [](double) { return true; });
}

BootOverlay::~BootOverlay()
{
    // cancel() does nothing unless the sequence is running, so an overlay that was never shown
    // neither plays sounds nor reports done. For a running one, done is called from inside this
    // destructor.
    cancel();
    if (m_started && m_sounds.endBootBed)
        m_sounds.endBootBed(0.25);
}

void BootOverlay::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    start();
}

void BootOverlay::start()
{
    // A widget can be shown more than once; the sequence and its sound bed start the first time
    // only.
    if (m_started)
        return;
    m_started = true;
    const double t = now();
    m_cursor.animate(0, Animation::easeInOut(0.45).repeatForever(true), t);
    m_scan.animate(1, Animation::linear(2.6).repeatForever(false), t);
    m_ticker->start();
    if (m_sounds.startBootBed)
        m_sounds.startBootBed();
    // The first line also waits one interval, so ten lines take 1.6 s and the 0.65 s hold brings
    // the total to 2.25 s.
    m_delay.after(lineInterval, this, [this] { showLine(1); });
}

// Here i is a count starting at 1, so the row it reveals has index i - 1.
void BootOverlay::showLine(int i)
{
    // A delayed call that arrives after cancel(), or for a line already shown, must neither sound
    // again nor schedule more.
    if (m_finished || i <= m_shown)
        return;
    const BootLine &line = lines()[i - 1];
    if (line.tone && m_sounds.blip)
        m_sounds.blip(*line.tone);
    m_shown = i;
    const double t = now();
    m_rows[i - 1].animate(1, Theme::Motion::snap, t);
    m_progress.animate(double(i) / lines().size(), Theme::Motion::glide, t);
    double y = 0;
    // Adds up the rows shown so far, which puts the cursor at the start of the row below them.
    // With three rows 18 high that is 3 × (18 + 8) = 78 below the padding. The sum must use the
    // same steps as the row loop in paintEvent().
    for (int r = 0; r < i; ++r)
        y += rowHeight(r) + rowSpacing;
    m_cursorY.animate(y, Theme::Motion::snap, t);
    update();
    if (i < lines().size()) {
        m_delay.after(lineInterval, this, [this, i] { showLine(i + 1); });
        return;
    }
    // Recorded before the hold, so a cancel() during it does not end the bed with 0.55 again.
    m_bedEnded = true;
    if (m_sounds.endBootBed)
        m_sounds.endBootBed(0.55);
    m_delay.after(hold, this, [this] { finish(); });
}

void BootOverlay::finish()
{
    if (m_finished)
        return;
    // Set before the callback runs, so a callback that calls cancel() or finishes again finds
    // nothing left to do.
    m_finished = true;
    if (m_done)
        m_done();
}

void BootOverlay::cancel()
{
    if (!m_started || m_finished)
        return;
    // Sounds the tones of the remaining lines one after another without waiting. The m_finished
    // test stops the loop if a sound callback has ended the sequence meanwhile.
    for (int i = m_shown + 1; i <= lines().size() && !m_finished; ++i) {
        const BootLine &line = lines()[i - 1];
        if (line.tone && m_sounds.blip)
            m_sounds.blip(*line.tone);
        m_shown = i;
    }
    if (!m_bedEnded && m_sounds.endBootBed)
        m_sounds.endBootBed(0.55);
    m_bedEnded = true;
    finish();
}

int BootOverlay::rowHeight(int i) const
{
    // Rounded up to whole pixels so rows do not build up fractions; the cursor target and the
    // painted rows both depend on this value.
    return int(std::ceil(QFontMetricsF(styleOf(lines()[i]).font).height()));
}

double BootOverlay::progressWidth(double t) const
{
    return width() * m_progress.value(t);
}

double BootOverlay::scanTop(double t) const
{
    const double h = height();
    // The band is 0.45 of the height, so it starts fully above the widget and ends just below it.
    // For a height of 800 the top runs from -360 to 800 and is at 220 halfway.
    return -0.45 * h + m_scan.value(t) * (h + 0.45 * h);
}

void BootOverlay::paintEvent(QPaintEvent *)
{
    // One time for the whole frame keeps rows, cursor, band and bar in step.
    const double t = now();
    QPainter p(this);
    QColor backdrop = Theme::bg;
    backdrop.setAlphaF(0.985f);
    p.fillRect(rect(), backdrop);

    // The band: clear, a breath of green, clear, added onto what is under it.
    // Its picture is the same for a size; only its place changes.
    const double h = height();
    const QSize bandSize(width(), int(std::ceil(h * 0.45)));
    // Rebuilt after a resize only; other frames reuse the image.
    if (m_band.size() != bandSize) {
        m_band = QImage(bandSize, QImage::Format_ARGB32_Premultiplied);
        m_band.fill(Qt::transparent);
        QPainter b(&m_band);
        QLinearGradient g(0, 0, 0, bandSize.height());
        QColor tint = Theme::accent;
        tint.setAlphaF(0.055f);
        g.setColorAt(0, Qt::transparent);
        g.setColorAt(0.5, tint);
        g.setColorAt(1, Qt::transparent);
        b.fillRect(m_band.rect(), g);
    }
    // The additive mode has to be undone before the text, which is drawn normally.
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Plus);
    p.drawImage(QPointF(0, std::round(scanTop(t))), m_band);
    p.restore();

    p.setRenderHint(QPainter::TextAntialiasing);
    double y = padding;
    for (int i = 0; i < lines().size(); ++i) {
        const double presence = std::clamp(m_rows[i].value(t), 0.0, 1.0);
        const bool visible = i < m_shown;
        // Rows appear strictly in order, so the first hidden one ends the loop.
        if (!visible)
            break;
        const BootLine &line = lines()[i];
        const RowStyle style = styleOf(line);
        const QFontMetricsF fm(style.font);
        // Rows slide in from the left: x is 48 at value 0, 52 at 0.5 and 56 at 1. The raw value is
        // used here, while opacity needs the clamped one.
        const QPointF baseline(padding - 8 * (1 - m_rows[i].value(t)), y + fm.ascent());
        p.setOpacity(presence);
        if (style.glow.isValid())
            Glow::paintText(p, baseline, line.text, style.font, style.glow, 9);
        p.setFont(style.font);
        p.setPen(style.colour);
        p.drawText(baseline, line.text);
        y += rowHeight(i) + rowSpacing;
    }
    p.setOpacity(std::clamp(m_cursor.value(t), 0.0, 1.0));
    const QFont cursorFont = Theme::mono(13);
    p.setFont(cursorFont);
    p.setPen(Theme::accent);
    p.drawText(QPointF(padding, padding + m_cursorY.value(t) + QFontMetricsF(cursorFont).ascent()), cursorGlyph);
    // The cursor's opacity would otherwise make the progress bar blink with it.
    p.setOpacity(1);

    const double w = progressWidth(t);
    if (w > 0.5) {
        const QRectF bar(0, h - 2, w, 2);
        QColor glow = Theme::accent;
        glow.setAlphaF(0.6f);
        // One halo for the full width, shown as far as the bar reaches, so a
        // growing bar does not blur a new halo every frame.
        p.save();
        // The clip reaches 18 pixels above the 2-pixel bar, leaving room for the halo, and cuts it
        // off at the bar's current end.
        p.setClipRect(QRectF(0, h - 20, w, 20));
        Glow::paintRect(p, QRectF(0, h - 2, width(), 2), 0, glow, 6);
        p.restore();
        p.fillRect(bar, Theme::accent);
    }
}
