/*
 * Puts a live root window on screen for a test, with animations driven by hand instead of by time.
 * SetUp builds the base environment, takes over the shared clock, mounts the screens and waits for
 * the window to become active. Tests then send keys, call settle() and read the result through
 * shown() or strip(), and TearDown undoes it all.
 */
#pragma once
#include "core/ControllerEnv.h"
#include "fakes/Screens.h"
#include "ui/kit/AnimationClock.h"
#include "ui/screens/ClipViewer.h"
#include "ui/screens/SnapshotViewer.h"
#include "ui/screens/TimelineStrip.h"
#include "ui/shell/RootView.h"
#include <QApplication>
#include <QTest>

// A console root with the timeline and both viewers mounted, on screen.
class ViewerFixture : public ControllerEnv
{
protected:
    void SetUp() override
    {
        ControllerEnv::SetUp();
        AnimationClock::shared().setManual(true);
        make();
        defaults->set(RootView::onboardedKey, true);
        root = std::make_unique<RootView>(manager.get());
        root->startupHooks().bootController = [] {};
        TimelineStrip::mount(*root);
        SnapshotViewer::mount(*root);
        ClipViewer::mount(*root);
        root->resize(1280, 800);
        root->show();
        root->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
        settle();
    }
    void TearDown() override
    {
        // The root was given a raw manager pointer, so it goes before the base class tears down.
        root.reset();
        AnimationClock::shared().setManual(false);
        ControllerEnv::TearDown();
    }
    void press(QKeyCombination key)
    {
        // With nothing focused, the root itself takes the key.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : root.get();
        QTest::keyClick(target, key.key(), key.keyboardModifiers());
    }
    void settle()
    {
        AnimationClock::shared().advance(5);
        QCoreApplication::processEvents();
    }
    TimelineStrip *strip() const { return qobject_cast<TimelineStrip *>(root->timeline()); }
    template <class V> V *shown(RootView::Layer layer) const
    {
        OverlayLayer *l = root->layer(layer);
        // Null when the layer is hidden or holds another type.
        return l->isShowing() ? qobject_cast<V *>(l->content()) : nullptr;
    }
    int logCount(const QString &text) const
    {
        int n = 0;
        for (const LogEntry &e : manager->log())
            n += e.text == text;
        return n;
    }

    std::unique_ptr<RootView> root;
};
