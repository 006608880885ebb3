/*
 * Prepares a controller for panel tests and offers helpers to click a widget and to build a
 * snapshot. The animation clock is shared by the whole process, so `TearDown` must undo what
 * `SetUp` did to it, or later tests would find it stopped.
 */
#pragma once
#include "core/ControllerEnv.h"
#include "ui/kit/AnimationClock.h"
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

// A controller with loopback cameras for the side panels, on a stopped
// animation clock.
class PanelsEnv : public ControllerEnv
{
protected:
    void SetUp() override
    {
        ControllerEnv::SetUp();
        make();
        AnimationClock::shared().setManual(true);
    }
    void TearDown() override
    {
        AnimationClock::shared().setManual(false);
        ControllerEnv::TearDown();
    }

    static void click(QWidget *w, QPointF pos, Qt::MouseButton button = Qt::LeftButton)
    {
        QMouseEvent press(QEvent::MouseButtonPress, pos, w->mapToGlobal(pos), button, button, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        // On release the button is named as the cause but is no longer among those held.
        QMouseEvent release(QEvent::MouseButtonRelease, pos, w->mapToGlobal(pos), button, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(w, &release);
    }

    // The image is held in memory and no file is written at the path.
    Snapshot frame(const QString &code, const QString &trigger, QColor colour = QColor(40, 90, 60))
    {
        QImage img(320, 180, QImage::Format_RGB32);
        img.fill(colour);
        return Snapshot(clock.now(), home() + "/" + code + ".jpg", img, "Cam " + code, code, trigger);
    }
};
