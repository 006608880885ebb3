#pragma once
#include <QObject>
#include <QPointer>
#include <QRect>
#include <functional>

class QWidget;

// Repaints one widget (or a part of it) on every frame of the shared clock
// while its motion runs, and lets the clock rest once everything has settled.
//
//     Ticker ticker{this, [this](double now) { return !glow.settled(now); }};
//     glow.animate(1, Theme::Motion::snap, AnimationClock::shared().now());
//     ticker.start();
class Ticker final : public QObject
{
    Q_OBJECT
public:
    // `moving` answers whether anything still moves at a moment of the clock;
    // `dirty` the rectangle to repaint (the whole widget when empty).
    Ticker(QWidget *target, std::function<bool(double now)> moving, std::function<QRect()> dirty = {});
    ~Ticker() override;

    // Asks for frames until `moving` says no more.
    void start();
    void stop();
    bool active() const;

private:
    void frame(double now);

    QPointer<QWidget> m_target;
    std::function<bool(double)> m_moving;
    std::function<QRect()> m_dirty;
};
