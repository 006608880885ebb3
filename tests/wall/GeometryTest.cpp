#include "ui/wall/VideoGeometry.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace {

void expectRect(const QRectF &r, double x, double y, double w, double h)
{
    EXPECT_NEAR(r.x(), x, 0.01);
    EXPECT_NEAR(r.y(), y, 0.01);
    EXPECT_NEAR(r.width(), w, 0.01);
    EXPECT_NEAR(r.height(), h, 0.01);
}

TEST(VideoContentRect, FitsAndFillsLikeThePicture)
{
    struct Case
    {
        QSizeF frame, panel;
        bool fill;
        double x, y, w, h;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {{1920, 1080}, {400, 400}, false, 0, 87.5, 400, 225},
        {{1920, 1080}, {400, 400}, true, -155.56, 0, 711.11, 400},
        {{1920, 1080}, {800, 300}, false, 133.33, 0, 533.33, 300},
        {{1920, 1080}, {800, 300}, true, 0, -75, 800, 450},
        // Portrait in landscape: bars left and right when fitted, overflow above and below when filled.
        {{1080, 1920}, {800, 450}, false, 273.44, 0, 253.13, 450},
        {{1080, 1920}, {800, 450}, true, 0, -486.11, 800, 1422.22},
        // Same shape: the whole panel either way.
        {{1920, 1080}, {320, 180}, false, 0, 0, 320, 180},
        {{1920, 1080}, {320, 180}, true, 0, 0, 320, 180},
        // Degenerate sizes fall back to the panel.
        {{0, 0}, {400, 300}, false, 0, 0, 400, 300},
        {{1920, 0}, {400, 300}, true, 0, 0, 400, 300},
        {{1920, 1080}, {0, 300}, false, 0, 0, 0, 300},
        {{1920, 1080}, {400, 0}, false, 0, 0, 400, 0},
        {{nan, 1080}, {400, 300}, false, 0, 0, 400, 300},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame.width() << "x" << c.frame.height() << " in " << c.panel.width()
                                        << "x" << c.panel.height() << (c.fill ? " fill" : " fit"));
        expectRect(videoContentRect(c.frame, c.panel, c.fill), c.x, c.y, c.w, c.h);
    }
}

TEST(VideoTransform, RotatesThenMirrorsThenZoomsThenPans)
{
    const QSizeF tile(400, 200);
    const QPointF centre(200, 100);
    VideoPose pose;
    EXPECT_EQ(videoTransform(tile, pose).map(QPointF(13, 17)), QPointF(13, 17));

    // A point right of the centre: turned a quarter clockwise it goes below;
    // mirroring afterwards about the vertical axis leaves it there. Mirroring
    // first would have sent it above.
    pose.rotation = 90;
    pose.scaleX = -1;
    QPointF p = videoTransform(tile, pose).map(centre + QPointF(10, 0));
    EXPECT_NEAR(p.x(), 200, 1e-9);
    EXPECT_NEAR(p.y(), 110, 1e-9);

    // Zoom about the centre, then a pan in screen pixels (not multiplied by the zoom).
    pose = VideoPose{};
    pose.zoom = 2;
    pose.pan = QPointF(30, -5);
    p = videoTransform(tile, pose).map(centre + QPointF(10, 10));
    EXPECT_NEAR(p.x(), 200 + 20 + 30, 1e-9);
    EXPECT_NEAR(p.y(), 100 + 20 - 5, 1e-9);
    // The centre stays put under turn and mirror.
    pose = VideoPose{};
    pose.rotation = 270;
    pose.scaleY = -1;
    p = videoTransform(tile, pose).map(centre);
    EXPECT_NEAR(p.x(), 200, 1e-9);
    EXPECT_NEAR(p.y(), 100, 1e-9);
}

TEST(PanClamp, EachAxisIsBoundByItsOwnLength)
{
    struct Case
    {
        QSizeF tile;
        double zoom;
        QPointF pan, expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {{800, 450}, 1, {100, 100}, {0, 0}},                // no zoom, no pan
        {{800, 450}, 0.5, {100, 100}, {0, 0}},
        {{800, 450}, 2, {1000, 1000}, {400, 225}},          // height bounds the vertical pan
        {{800, 450}, 2, {-1000, -1000}, {-400, -225}},
        {{800, 450}, 2, {120, -80}, {120, -80}},            // inside: unchanged
        {{1600, 900}, 2, {1000, 1000}, {800, 450}},         // a larger tile of the same camera allows more
        {{320, 180}, 3, {1000, 1000}, {320, 180}},
        {{800, 450}, 2, {nan, 50}, {0, 50}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.tile.width() << "x" << c.tile.height() << " zoom " << c.zoom);
        const QPointF got = clampPan(c.pan, c.tile, c.zoom);
        EXPECT_DOUBLE_EQ(got.x(), c.expected.x());
        EXPECT_DOUBLE_EQ(got.y(), c.expected.y());
    }
    // A zoom change re-clamps: the bound at 1.5 is half of that at 2.
    EXPECT_EQ(clampPan({400, 225}, {800, 450}, 1.5), QPointF(200, 112.5));
}

TEST(LabelTransform, UndoesThePicturesTurnAndMirror)
{
    // The label's own transform followed by the picture's must leave text
    // upright and unmirrored: a pure translation times the zoom.
    const QSizeF tile(640, 360);
    for (int rotation : {0, 90, 180, 270})
        for (bool fh : {false, true})
            for (bool fv : {false, true}) {
                SCOPED_TRACE(testing::Message() << rotation << " " << fh << " " << fv);
                VideoPose pose;
                pose.rotation = rotation;
                pose.scaleX = fh ? -1 : 1;
                pose.scaleY = fv ? -1 : 1;
                pose.zoom = 1.5;
                const QTransform net = uprightLabelTransform({50, 40}, rotation, fh, fv) * videoTransform(tile, pose);
                EXPECT_NEAR(net.m11(), 1.5, 1e-9);
                EXPECT_NEAR(net.m22(), 1.5, 1e-9);
                EXPECT_NEAR(net.m12(), 0, 1e-9);
                EXPECT_NEAR(net.m21(), 0, 1e-9);
            }
}

} // namespace
