// Draws assets/cameras-3d.png, the first run's camera picture: build against
// QtGui and run with the output path (QT_QPA_PLATFORM=offscreen).
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QLinearGradient>
#include <QRadialGradient>

// Paints a single 1240 by 420 image and saves it to the path given as the first argument.
// Backdrop, floor grid and glow go down first, then four cameras from left to right, each in its
// own block with a centre c that its shapes are offset from. Nothing is layered afterwards, so the
// order of calls decides what covers what: shadow, supports, body, then lens and light. The
// helpers share one painter, and the pen and brush that lens and led leave behind carry over into
// whatever is drawn next.
static const QColor bg(5, 10, 9), accent(115, 255, 65), body1(58, 72, 66), body2(20, 27, 24), rim(150, 175, 160);

// Squashes a round gradient into a flat ellipse around c: points are moved to the origin, scaled
// to 0.16 in height and moved back, so w = 130 gives a shadow 130 wide and 20.8 high to each side.
// Without the save and restore the squash would also apply to everything drawn later.
static void floorShadow(QPainter &p, QPointF c, double w)
{
    QRadialGradient g(c, w);
    g.setColorAt(0, QColor(0, 0, 0, 190));
    g.setColorAt(1, QColor(0, 0, 0, 0));
    p.save();
    p.translate(c);
    p.scale(1, 0.16);
    p.translate(-c);
    p.fillRect(QRectF(c.x() - w, c.y() - w, 2 * w, 2 * w), g);
    p.restore();
}

// The colour changes only along the line from a to b, so callers put 0 in the coordinate that does
// not matter: two points differing in y shade a shape from top to bottom, two differing in x from
// side to side, as on a round post.
static QLinearGradient metal(QPointF a, QPointF b)
{
    QLinearGradient g(a, b);
    g.setColorAt(0, body1.lighter(150));
    g.setColorAt(0.45, body1);
    g.setColorAt(1, body2);
    return g;
}

// Scales wholly with r and leaves the painter without a pen, which a led drawn straight after it
// relies on.
static void lens(QPainter &p, QPointF c, double r)
{
    QRadialGradient outer(c, r);
    outer.setColorAt(0, QColor(30, 40, 36));
    outer.setColorAt(0.8, QColor(8, 12, 10));
    outer.setColorAt(1, rim);
    p.setPen(Qt::NoPen);
    p.setBrush(outer);
    p.drawEllipse(c, r, r);
    // The glass's gradient is centred up and to the left of the lens, so the light seems to come
    // from there. For r = 34 the shift is 6.8 and 8.5, while the glass itself stays centred with a
    // radius of 21.08.
    QRadialGradient glass(c - QPointF(r * 0.2, r * 0.25), r * 0.7);
    glass.setColorAt(0, accent.lighter(130));
    glass.setColorAt(0.35, QColor(40, 120, 30));
    glass.setColorAt(1, QColor(4, 16, 6));
    p.setBrush(glass);
    p.drawEllipse(c, r * 0.62, r * 0.62);
    p.setBrush(QColor(255, 255, 255, 170));
    p.drawEllipse(c - QPointF(r * 0.25, r * 0.28), r * 0.12, r * 0.09);
}

// Sets no pen of its own: the caller must have switched it off, or both circles get an outline.
// The halo and the dot have fixed sizes, whatever the camera's scale.
static void led(QPainter &p, QPointF c, QColor col)
{
    QRadialGradient g(c, 10);
    QColor t = col;
    t.setAlpha(120);
    g.setColorAt(0, t);
    g.setColorAt(1, QColor(0, 0, 0, 0));
    p.setBrush(g);
    p.drawEllipse(c, 10, 10);
    p.setBrush(col);
    p.drawEllipse(c, 3, 3);
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int W = 1240, H = 420;
    QImage img(W, H, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient back(0, 0, 0, H);
    back.setColorAt(0, QColor(10, 19, 16));
    back.setColorAt(1, bg);
    // A new QImage starts with undefined pixels; this opaque fill covers them all, so no separate
    // clearing is needed.
    p.fillRect(img.rect(), back);
    // A faint floor grid.
    p.setPen(QPen(QColor(115, 255, 65, 22), 1));
    const double horizon = 300;
    for (int i = -20; i <= 20; ++i)
        p.drawLine(QPointF(W / 2 + i * 30, horizon), QPointF(W / 2 + i * 160, H));
    // Squaring j widens the gaps towards the viewer: y is 300, 304.8, 319.2, 343.2, 376.8 and 420.
    for (int j = 0; j < 6; ++j) {
        const double y = horizon + (H - horizon) * (j * j) / 25.0;
        p.drawLine(QPointF(0, y), QPointF(W, y));
    }
    // The radius is half the width, so the glow fades out just at the left and right edges.
    QRadialGradient spot(QPointF(W / 2, 170), 620);
    spot.setColorAt(0, QColor(115, 255, 65, 34));
    spot.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(img.rect(), spot);

    // 1. Dome camera.
    {
        const QPointF c(190, 250);
        floorShadow(p, c + QPointF(0, 70), 130);
        QPainterPath base;
        base.addRoundedRect(QRectF(c.x() - 110, c.y() + 20, 220, 34), 14, 14);
        p.fillPath(base, metal(QPointF(0, c.y() + 20), QPointF(0, c.y() + 54)));
        QPainterPath dome;
        dome.moveTo(c.x() - 96, c.y() + 22);
        // Both control points sit 110 above c, but the curve only reaches 77 above it: (2 * 22 - 6
        // * 110) / 8 = -77. Raising the dome by some amount takes a control point shift a third
        // larger.
        dome.cubicTo(c.x() - 96, c.y() - 110, c.x() + 96, c.y() - 110, c.x() + 96, c.y() + 22);
        dome.closeSubpath();
        QRadialGradient glass(c - QPointF(30, 50), 150);
        glass.setColorAt(0, QColor(70, 90, 80, 240));
        glass.setColorAt(0.6, QColor(18, 26, 22, 250));
        glass.setColorAt(1, QColor(6, 10, 8, 255));
        p.fillPath(dome, glass);
        p.strokePath(dome, QPen(QColor(150, 175, 160, 90), 2));
        lens(p, c + QPointF(6, -26), 34);
        led(p, c + QPointF(70, 38), accent);
        p.setPen(QPen(QColor(255, 255, 255, 60), 3, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so
        // this highlight runs from 110 to 160 degrees, on the upper left.
        p.drawArc(QRectF(c.x() - 80, c.y() - 66, 120, 120), 110 * 16, 50 * 16);
    }
    // 2. Bullet camera on a wall arm.
    {
        const QPointF c(500, 200);
        floorShadow(p, QPointF(c.x() + 10, 320), 150);
        QPainterPath arm;
        // The arm starts 20 below c while the body reaches 40 below it, so the body, painted
        // later, hides the joint. The plate covers the arm's lower end in the same way.
        arm.addRoundedRect(QRectF(c.x() - 20, c.y() + 20, 26, 100), 10, 10);
        p.fillPath(arm, metal(QPointF(c.x() - 20, 0), QPointF(c.x() + 6, 0)));
        QPainterPath plate;
        plate.addRoundedRect(QRectF(c.x() - 46, c.y() + 110, 78, 24), 8, 8);
        p.fillPath(plate, metal(QPointF(0, c.y() + 110), QPointF(0, c.y() + 134)));
        QPainterPath bodyPath;
        bodyPath.addRoundedRect(QRectF(c.x() - 120, c.y() - 40, 250, 80), 36, 36);
        p.fillPath(bodyPath, metal(QPointF(0, c.y() - 40), QPointF(0, c.y() + 40)));
        QPainterPath hood;
        hood.addRoundedRect(QRectF(c.x() - 130, c.y() - 56, 230, 28), 14, 14);
        p.fillPath(hood, metal(QPointF(0, c.y() - 56), QPointF(0, c.y() - 28)));
        QPainterPath face;
        face.addEllipse(QPointF(c.x() + 128, c.y()), 22, 40);
        p.fillPath(face, QColor(12, 18, 15));
        // Painted after the dark face and reaching 10 further right than it (160 against 150 from
        // c), so the lens stands out from the front.
        lens(p, QPointF(c.x() + 130, c.y()), 30);
        led(p, QPointF(c.x() - 80, c.y() + 12), QColor(255, 82, 74));
    }
    // 3. Webcam on a monitor clip.
    {
        const QPointF c(800, 215);
        floorShadow(p, QPointF(c.x(), 320), 120);
        QPainterPath stand;
        stand.moveTo(c.x() - 12, c.y() + 30);
        stand.lineTo(c.x() + 12, c.y() + 30);
        stand.lineTo(c.x() + 30, c.y() + 100);
        stand.lineTo(c.x() - 30, c.y() + 100);
        stand.closeSubpath();
        p.fillPath(stand, metal(QPointF(c.x() - 30, 0), QPointF(c.x() + 30, 0)));
        QPainterPath foot;
        foot.addRoundedRect(QRectF(c.x() - 70, c.y() + 96, 140, 16), 8, 8);
        p.fillPath(foot, metal(QPointF(0, c.y() + 96), QPointF(0, c.y() + 112)));
        QPainterPath bodyPath;
        // A corner radius of half the height, 43 of 86, makes the ends full half circles; the face
        // inside does the same with 32 of 64.
        bodyPath.addRoundedRect(QRectF(c.x() - 115, c.y() - 45, 230, 86), 43, 43);
        p.fillPath(bodyPath, metal(QPointF(0, c.y() - 45), QPointF(0, c.y() + 41)));
        QPainterPath face;
        face.addRoundedRect(QRectF(c.x() - 100, c.y() - 34, 200, 64), 32, 32);
        p.fillPath(face, QColor(10, 15, 13));
        lens(p, QPointF(c.x(), c.y() - 2), 28);
        led(p, QPointF(c.x() + 62, c.y() - 2), accent);
        p.setBrush(QColor(40, 52, 46));
        p.drawEllipse(QPointF(c.x() - 62, c.y() - 2), 6, 6);
    }
    // 4. A phone on a small tripod.
    {
        const QPointF c(1075, 180);
        floorShadow(p, QPointF(c.x(), 322), 110);
        p.setPen(QPen(QColor(70, 86, 78), 6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(c.x(), c.y() + 110), QPointF(c.x() - 60, 318));
        p.drawLine(QPointF(c.x(), c.y() + 110), QPointF(c.x() + 60, 318));
        // The third leg ends lower than the other two, at 325 against 318, so it reads as the one
        // nearest the viewer.
        p.drawLine(QPointF(c.x(), c.y() + 110), QPointF(c.x() + 8, 325));
        p.setPen(Qt::NoPen);
        QPainterPath phone;
        phone.addRoundedRect(QRectF(c.x() - 56, c.y() - 110, 112, 220), 18, 18);
        p.fillPath(phone, metal(QPointF(c.x() - 56, 0), QPointF(c.x() + 56, 0)));
        QPainterPath screen;
        screen.addRoundedRect(QRectF(c.x() - 48, c.y() - 100, 96, 200), 12, 12);
        QLinearGradient sg(0, c.y() - 100, 0, c.y() + 100);
        sg.setColorAt(0, QColor(14, 30, 20));
        sg.setColorAt(1, QColor(6, 12, 9));
        p.fillPath(screen, sg);
        // The companion app's viewfinder on the screen.
        p.setPen(QPen(QColor(115, 255, 65, 160), 2));
        p.setBrush(Qt::NoBrush);
        const QRectF vf(c.x() - 34, c.y() - 70, 68, 100);
        const double k = 14;
        // Each entry is a corner and its two strokes, both pointing into the frame: the top right
        // corner goes 14 left and 14 down.
        for (auto [a, b, d] : {std::tuple{vf.topLeft(), QPointF(k, 0), QPointF(0, k)},
                               std::tuple{vf.topRight(), QPointF(-k, 0), QPointF(0, k)},
                               std::tuple{vf.bottomLeft(), QPointF(k, 0), QPointF(0, -k)},
                               std::tuple{vf.bottomRight(), QPointF(-k, 0), QPointF(0, -k)}}) {
            p.drawLine(a, a + b);
            p.drawLine(a, a + d);
        }
        // The light comes before the lens here, so the viewfinder's green pen has to be switched
        // off by hand or it would outline the light.
        p.setPen(Qt::NoPen);
        led(p, QPointF(c.x(), c.y() + 62), QColor(255, 82, 74));
        lens(p, QPointF(c.x() + 30, c.y() - 88), 9);
    }
    // Painting ends before the image is read for saving; save then picks the file format from the
    // path's suffix.
    p.end();
    img.save(argv[1]);
}
