#include "ui/panels/KestrelOrb.h"
#include "ui/kit/AnimationClock.h"
#include "ui/kit/Glow.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Ticker.h"
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {
const Animation breathing = Animation::easeInOut(3.4).repeatForever(true);
const Animation drifting = Animation::easeInOut(5.2).repeatForever(true);

QColor accentAt(double a)
{
    QColor c = Theme::accent;
    c.setAlphaF(float(a));
    return c;
}

QImage canvas(QSizeF size, qreal dpr)
{
    QImage img((size * dpr).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    return img;
}

// A soft copy of an image (the blur of a layer).
QImage soft(const QImage &img, double radius)
{
    if (radius < 0.5)
        return img;
    QImage out = Glow::blurred(img, int(std::lround(radius * img.devicePixelRatio())));
    out.setDevicePixelRatio(img.devicePixelRatio());
    return out;
}
} // namespace

KestrelOrb::Geometry KestrelOrb::geometry(double s)
{
    Geometry g;
    g.size = s;
    g.haloDiameter = 2.1 * s;
    g.haloBlur = 0.16 * s;
    g.glyphSize = 0.4 * s;
    g.rimWidth = 0.045 * s;
    g.rimBlur = 0.028 * s;
    g.highlight = QSizeF(0.3 * s, 0.21 * s);
    g.highlightRest = QPointF(-0.2 * s, -0.22 * s);
    g.highlightDrift = QPointF(-0.185 * s, -0.235 * s);
    g.glint = QPointF(-0.29 * s, -0.1 * s);
    g.glintDiameter = 0.055 * s;
    return g;
}

KestrelOrb::KestrelOrb(double size, QWidget *parent)
    : QWidget(parent), m_size(size), m_ticker(new Ticker(this, [this](double) { return isVisible(); }))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QString());
    // The halo draws beyond the sphere's square; the widget leaves room for it.
    const int side = int(std::ceil(geometry(size).haloDiameter + 2 * geometry(size).haloBlur));
    setFixedSize(side, side);
}

KestrelOrb::~KestrelOrb() = default;

QSize KestrelOrb::sizeHint() const
{
    return size();
}

bool KestrelOrb::animating() const
{
    return m_ticker->active();
}

void KestrelOrb::showEvent(QShowEvent *)
{
    if (!m_started) {
        m_started = true;
        const double now = AnimationClock::shared().now();
        m_breathe.animate(1, breathing, now);
        m_drift.animate(1, drifting, now);
    }
    m_ticker->start();
}

void KestrelOrb::hideEvent(QHideEvent *)
{
    m_ticker->stop();
}

void KestrelOrb::cache(qreal dpr)
{
    if (m_cachedDpr == dpr && !m_body.isNull())
        return;
    m_cachedDpr = dpr;
    ++m_paints;
    const Geometry g = geometry(m_size);
    const double s = m_size;

    // 1: halo.
    const double haloSide = g.haloDiameter + 2 * g.haloBlur;
    m_halo = canvas(QSizeF(haloSide, haloSide), dpr);
    {
        QPainter p(&m_halo);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c(haloSide / 2, haloSide / 2);
        QRadialGradient grad(c, 0.92 * s);
        const double start = 0.18 / 0.92;
        grad.setColorAt(0, accentAt(0.34));
        grad.setColorAt(start, accentAt(0.34));
        grad.setColorAt((start + 1) / 2, accentAt(0.06));
        grad.setColorAt(1, Qt::transparent);
        p.setPen(Qt::NoPen);
        p.setBrush(grad);
        p.drawEllipse(c, g.haloDiameter / 2, g.haloDiameter / 2);
    }
    m_halo = soft(m_halo, g.haloBlur);

    // 2-5: sphere, shade, rim and eye, in a square with room for the eye's glow.
    const double pad = 0.2 * s;
    const double side = s + 2 * pad;
    m_body = canvas(QSizeF(side, side), dpr);
    {
        QPainter p(&m_body);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF sphere(pad, pad, s, s);
        QRadialGradient grad(QPointF(sphere.left() + 0.32 * s, sphere.top() + 0.26 * s), 0.82 * s);
        grad.setColorAt(0, QColor::fromRgbF(0.76f, 1.0f, 0.6f));
        grad.setColorAt(1.0 / 3, Theme::accent);
        grad.setColorAt(2.0 / 3, QColor::fromRgbF(0.2f, 0.52f, 0.13f));
        grad.setColorAt(1, QColor::fromRgbF(0.06f, 0.18f, 0.05f));
        p.setPen(Qt::NoPen);
        p.setBrush(grad);
        p.drawEllipse(sphere);

        QLinearGradient shade(sphere.topLeft(), sphere.bottomRight());
        shade.setColorAt(0, Qt::transparent);
        shade.setColorAt(0.5, Qt::transparent);
        shade.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.52f));
        p.setCompositionMode(QPainter::CompositionMode_Multiply);
        p.setBrush(shade);
        p.drawEllipse(sphere);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);

        QImage rim = canvas(QSizeF(side, side), dpr);
        {
            QPainter r(&rim);
            r.setRenderHint(QPainter::Antialiasing);
            QLinearGradient rg(sphere.topLeft(), sphere.bottomRight());
            rg.setColorAt(0, Qt::transparent);
            rg.setColorAt(0.5, Qt::transparent);
            rg.setColorAt(1, accentAt(0.85));
            const double w = g.rimWidth;
            r.setPen(QPen(QBrush(rg), w, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
            r.setBrush(Qt::NoBrush);
            r.drawEllipse(sphere.adjusted(w / 2, w / 2, -w / 2, -w / 2));
        }
        p.drawImage(QPointF(0, 0), soft(rim, g.rimBlur));

        // The eye: engraved shadow, dark glyph, accent edge light on its upper left.
        const QRectF glyphBox(sphere.center().x() - s * 0.3, sphere.center().y() - s * 0.3, s * 0.6, s * 0.6);
        auto glyph = [&](QPainter &q, QPointF offset, const QColor &colour) {
            Symbols::paint(q, glyphBox.translated(offset), QStringLiteral("eye.fill"), g.glyphSize, colour);
        };
        QImage eye = canvas(QSizeF(side, side), dpr);
        {
            QPainter e(&eye);
            e.setRenderHint(QPainter::Antialiasing);
            glyph(e, QPointF(0, 0.012 * s), QColor::fromRgbF(0.03f, 0.1f, 0.03f, 0.88f));
        }
        eye = soft(eye, 0.6);
        {
            QPainter e(&eye);
            e.setRenderHint(QPainter::Antialiasing);
            glyph(e, QPointF(0, 0), QColor::fromRgbF(0.02f, 0.07f, 0.02f));
            QImage light = canvas(QSizeF(side, side), dpr);
            {
                QPainter l(&light);
                l.setRenderHint(QPainter::Antialiasing);
                glyph(l, QPointF(-0.012 * s, -0.016 * s), accentAt(0.3));
                l.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                QLinearGradient mask(glyphBox.topLeft(), glyphBox.center());
                mask.setColorAt(0, Qt::white);
                mask.setColorAt(1, Qt::transparent);
                l.fillRect(QRectF(0, 0, side, side), mask);
            }
            e.drawImage(QPointF(0, 0), light);
        }
        QPainterPath eyeShape;
        eyeShape.addEllipse(glyphBox.center(), g.glyphSize * 0.5, g.glyphSize * 0.3);
        Glow::paintPath(p, eyeShape, QPointF(0, 0), accentAt(0.5), 0.09 * s);
        p.drawImage(QPointF(0, 0), eye);
    }

    // 6-7: highlight and glint, drawn relative to the sphere's centre.
    m_highlight = canvas(QSizeF(side, side), dpr);
    {
        QPainter p(&m_highlight);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c(side / 2, side / 2);
        p.translate(c);
        p.rotate(-28);
        QRadialGradient grad(QPointF(0, 0), 0.13 * s);
        grad.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.92f));
        grad.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0.12f));
        grad.setColorAt(1, Qt::transparent);
        p.setPen(Qt::NoPen);
        p.setBrush(grad);
        p.drawEllipse(QPointF(0, 0), g.highlight.width() / 2, g.highlight.height() / 2);
    }
    m_highlight = soft(m_highlight, 0.012 * s);
}

void KestrelOrb::paintEvent(QPaintEvent *)
{
    const qreal dpr = devicePixelRatioF();
    cache(dpr);
    const Geometry g = geometry(m_size);
    const double now = AnimationClock::shared().now();
    const double b = m_breathe.value(now);
    const double d = m_drift.value(now);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF c = QRectF(rect()).center();
    p.translate(c);
    const double scale = 1.0 + (g.scaleBreathing - 1.0) * b;
    p.scale(scale, scale);

    const QSizeF haloSize = m_halo.deviceIndependentSize();
    p.setOpacity(0.68 + 0.32 * b);
    p.drawImage(QPointF(-haloSize.width() / 2, -haloSize.height() / 2), m_halo);
    p.setOpacity(1);
    const QSizeF bodySize = m_body.deviceIndependentSize();
    p.drawImage(QPointF(-bodySize.width() / 2, -bodySize.height() / 2), m_body);
    const QPointF off = g.highlightRest + (g.highlightDrift - g.highlightRest) * d;
    p.drawImage(QPointF(-bodySize.width() / 2, -bodySize.height() / 2) + off, m_highlight);

    p.setPen(Qt::NoPen);
    QRadialGradient glint(g.glint, g.glintDiameter / 2 + 0.02 * m_size);
    glint.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.5f));
    glint.setColorAt(0.55, QColor::fromRgbF(1, 1, 1, 0.4f));
    glint.setColorAt(1, Qt::transparent);
    p.setBrush(glint);
    p.drawEllipse(g.glint, g.glintDiameter / 2 + 0.02 * m_size, g.glintDiameter / 2 + 0.02 * m_size);
}
