#pragma once
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

// The one clock every view animation reads, so all motion on screen moves in
// step and a test can stop time. It ticks (about 60 times a second) only while
// some holder wants frames; a holder releases itself when its motion settles,
// and is released when destroyed.
class AnimationClock final : public QObject
{
    Q_OBJECT
public:
    // The clock of the process.
    static AnimationClock &shared();

    // Seconds since the clock started.
    double now() const;

    // Asks for frames on behalf of `holder` until released.
    void hold(QObject *holder);
    void release(QObject *holder);
    bool isHeld(const QObject *holder) const;
    bool running() const { return m_timer.isActive(); }

    // Tests: time stands still and moves only by advance(), which ticks once.
    void setManual(bool manual);
    bool isManual() const { return m_manual; }
    void advance(double seconds);

    static constexpr int frameMs = 16;

    // Motion that never ends (a breathing dot, a turning ring) needs no more
    // than 30 frames a second: whether the frame being ticked is one it
    // repaints on. One answer for every view, so their repaints go out in
    // one pass; while camera pictures come, the frames that show them.
    bool decorativeFrame() const { return m_decorative; }
    // A camera picture waits to be shown on the next frame.
    void pictureDue() { m_pictureDue = true; }

signals:
    // One frame: repaint what moves.
    void ticked(double now);

private:
    AnimationClock();
    void tick();
    void prune();
    void decide(double now);

    QElapsedTimer m_elapsed;
    QTimer m_timer;
    QList<QPointer<QObject>> m_holders;
    bool m_manual = false;
    double m_manualNow = 0;
    double m_offset = 0;
    bool m_pictureDue = false;
    bool m_decorative = true;
    double m_lastPicture = -1;
    double m_lastDecorative = -1;
};
