/*
 * Builds a controller for wall tests and fills it with camera feeds that carry frames of two video
 * clips. SetUp() creates the manager that the feed and mark helpers work on. liveWall() passes
 * names through wall() and hands the feeds to live(), which gives them a picture and statistics.
 * The static helpers need no manager: they send mouse events straight to a widget or build a scene
 * mark.
 */
#pragma once
#include <QUuid>
#include "SampleVideo.h"
#include "core/ControllerEnv.h"
#include "intel/IntelEngine.h"
#include "ui/wall/FeedCard.h"
#include "ui/wall/FeedStage.h"
#include <QApplication>
#include <QMouseEvent>

// A controller with network feeds that show real pictures.
class WallEnv : public ControllerEnv
{
protected:
    void SetUp() override
    {
        // The base is set up first, and make() runs before the authorization because that call
        // goes through manager.
        ControllerEnv::SetUp();
        make();
        manager->setAuthorized(true);
    }

    QList<CameraFeed *> feedsNamed(int n)
    {
        QStringList names;
        for (int i = 0; i < n; ++i)
            names << QString(QChar('A' + i));
        return wall(names);
    }

    // Live feeds with frames of the sample clips.
    QList<CameraFeed *> liveWall(int n) { return live(feedsNamed(n)); }
    QList<CameraFeed *> liveWall(const QStringList &names) { return live(wall(names)); }
    QList<CameraFeed *> live(QList<CameraFeed *> feeds)
    {
        const auto n = feeds.size();
        // Static, so the clips are read once per test process and later walls reuse the same
        // frames.
        static const QList<QImage> a = SampleVideo::frames(QStringLiteral("vtest.avi"), 12, 60);
        static const QList<QImage> b = SampleVideo::frames(QStringLiteral("Megamind.avi"), 12, 25);
        for (int i = 0; i < int(n); ++i) {
            // Even feeds draw from a, odd ones from b, or from a when b is empty. The index i / 2
            // + 1 moves on once per pair: feeds 0 and 1 take index 1 of their pools, feeds 2 and 3
            // take index 2.
            const QList<QImage> &pool = (i % 2 == 0 || b.isEmpty()) ? a : b;
            if (pool.isEmpty())
                continue;
            const QImage img = pool[(i / 2 + 1) % pool.size()];
            CameraFeed *f = feeds[i];
            f->setStatus(CameraFeed::Status::live);
            f->setDisplayImage(img);
            CameraFeed::Window w;
            w.fps = 24.0 + i % 7;
            w.luma = 0.4;
            w.resolution = QStringLiteral("%1x%2").arg(img.width()).arg(img.height());
            w.frameSize = img.size();
            f->publishWindow(w);
        }
        if (!feeds.isEmpty())
            manager->setPrimaryID(feeds[0]->id());
        return feeds;
    }

    static void send(QWidget *w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    // A left-button drag by `delta` in three steps.
    static void drag(QWidget *w, QPointF from, QPointF delta)
    {
        send(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        // From x = 10 with a delta of 100 the moves land at 40, 80 and 110. A move names no button
        // of its own but reports the left one as held.
        for (double k : {0.3, 0.7, 1.0})
            send(w, QEvent::MouseMove, from + delta * k, Qt::NoButton, Qt::LeftButton);
        send(w, QEvent::MouseButtonRelease, from + delta, Qt::LeftButton, Qt::NoButton);
    }
    static void click(QWidget *w, QPointF at)
    {
        send(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        send(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    }
    static void doubleClick(QWidget *w, QPointF at)
    {
        click(w, at);
        // Qt delivers this event in place of the second press, so the sequence is press, release,
        // double click, release.
        send(w, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
        send(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    }

    void publishMarks(const QVector<SceneMark> &marks, const std::optional<QString> &feedID)
    {
        IntelEngine::Results r;
        r.marks = marks;
        r.marksFeedID = feedID;
        manager->intel()->publish(r);
    }
    static SceneMark mark(SceneMark::Kind kind, const QString &label, QRectF rect, double confidence = 0.9)
    {
        SceneMark m;
        m.id = QUuid::createUuid().toString(); // a new box each time, as a fresh scan's box would be
        m.kind = kind;
        m.label = label;
        m.rect = rect;
        m.confidence = confidence;
        return m;
    }
};
