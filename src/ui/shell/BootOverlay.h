#pragma once
#include "ops/Blip.h"
#include "ui/kit/Tween.h"
#include "ui/shell/StartupSounds.h"
#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

class Delay;
class Ticker;

// The boot sequence over the console: ten lines of a mock terminal typed one
// every 160 ms, a blinking block cursor, a faint band sweeping down, a
// progress bar along the bottom and a sound per line over a sound bed; then
// `done`, 2.25 s after it came on screen. The lines are fixed texts, not
// reports: the controller boots beside it without being waited for.
class BootOverlay final : public QWidget
{
    Q_OBJECT
public:
    struct BootLine
    {
        QString text;
        std::optional<Blip> tone;
        bool isTitle = false;
        bool isFinal = false;
    };
    // The table typed out, in order; never empty.
    static const QList<BootLine> &lines();

    struct RowStyle
    {
        QFont font;
        QColor colour;
        QColor glow;  // invalid: none
    };
    static RowStyle styleOf(const BootLine &line);

    static constexpr double lineInterval = 0.16;
    static constexpr double hold = 0.65;

    BootOverlay(Delay &delay, StartupSounds sounds, std::function<void()> done, QWidget *parent = nullptr);
    // Leaving the screen ends the bed quickly; a sequence still running is
    // cut short but still reports done.
    ~BootOverlay() override;

    // Lines visible now.
    int shown() const { return m_shown; }
    bool started() const { return m_started; }
    bool finished() const { return m_finished; }
    // Ends the sequence at once: the remaining lines are set, the bed fades
    // and done is called (once).
    void cancel();

    // Drawing state at a moment of the animation clock, for tests.
    double cursorOpacity(double now) const { return m_cursor.value(now); }
    double progressWidth(double now) const;
    // Top of the scan band, in pixels.
    double scanTop(double now) const;

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void start();
    void showLine(int i);
    void finish();
    int rowHeight(int i) const;

    Delay &m_delay;
    StartupSounds m_sounds;
    std::function<void()> m_done;
    int m_shown = 0;
    bool m_started = false;
    bool m_finished = false;
    bool m_bedEnded = false;
    Tween m_cursor{1};
    Tween m_scan{0};
    Tween m_progress{0};
    Tween m_cursorY{0};
    QList<Tween> m_rows;
    QImage m_band;
    Ticker *m_ticker;
};
