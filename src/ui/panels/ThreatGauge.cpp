/*
 * Draws the priority dial, the tier card and the LIVE dot. setLevel starts a tween on the shared
 * animation clock, and the ticker's callback then names the area to repaint: the whole widget
 * until the tween settles, afterwards at most the dot's square. paintEvent recognises such a small
 * repaint by its rectangle and stops after the dot. The ticker starts on show and stops on hide;
 * before the first show setLevel only stores the level, and showEvent then places the dial without
 * easing.
 */
#include "ui/panels/ThreatGauge.h"
#include "ui/kit/AnimationClock.h"
#include "ui/kit/LaidText.h"
#include "ui/kit/Glow.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Ticker.h"
#include "ui/panels/ThreatScale.h"
#include "ui/wall/TileDecorations.h"
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>

namespace {
// Degrees, growing clockwise on the y-down dial with 0 at the right. The arc runs from -210 at the
// lower left over the top at -90 to -210 + 240 = 30 at the lower right.
constexpr double startAngle = -210;
constexpr double sweep = 240;
constexpr QSizeF dialSize(132, 96);
const Animation change = Animation::easeOut(0.6);
const Animation pulse = Animation::easeInOut(0.55).repeatForever(true);

QColor alpha(QColor c, double a)
{
    c.setAlphaF(float(c.alphaF() * a));
    return c;
}
} // namespace

ThreatGauge::ThreatGauge(int level, QWidget *parent)
    : QWidget(parent), m_level(level),
      m_ticker(new Ticker(
          this, [this](double) { return isVisible(); },
          [this] {
              // While the value eases, the dial and every tint change, so the whole widget is
              // named. Once it has settled, decorative frames name the dot's square and the others
              // an empty rectangle.
              const AnimationClock &clock = AnimationClock::shared();
              if (!m_anim.settled(clock.now()))
                  return rect();
              return clock.decorativeFrame() ? dotRect() : QRect();
          }))
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

ThreatGauge::~ThreatGauge() = default;

double ThreatGauge::animatedLevel() const
{
    return m_anim.value(AnimationClock::shared().now());
}

static QFont liveFont() { return Theme::tracked(Theme::mono(8, QFont::Bold), 2); }
static QFont labelFont() { return Theme::tracked(Theme::mono(9, QFont::Bold), 2); }

// Measured once: the dot's place is asked for on every frame of its pulse.
static qreal liveWidth()
{
    static const qreal w = QFontMetricsF(liveFont()).horizontalAdvance(QStringLiteral("LIVE"));
    return w;
}

static QPointF dotCentre(const QRectF &card)
{
    // Mirrors the layout in paintEvent: the 12 px inset, the LIVE box (text + 2), a 5 px gap and
    // the dot's radius of 3. With LIVE 30 px wide the centre is 40 px left of the body's right
    // edge; 7 is half the 14 px title row.
    const QRectF body = card.adjusted(12, 12, -12, -12);
    return QPointF(body.right() - liveWidth() - 2 - 5 - 3, body.top() + 7);
}

QRect ThreatGauge::dotRect() const
{
    // The card rectangle must be computed as in paintEvent, or the repainted square would miss the
    // dot.
    const QPointF c = dotCentre(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    // Leaves 5 px around the 3 px disc for its glow; toAlignedRect rounds outwards to whole
    // pixels.
    return QRectF(c.x() - 8, c.y() - 8, 16, 16).toAlignedRect();
}

// A segment lights when the value reaches its middle: 3.4 lights three segments, 3.5 lights four.
// paintEvent repeats this test for each segment, so change both together.
int ThreatGauge::litSegments(double anim)
{
    int n = 0;
    for (int i = 0; i < 10; ++i)
        if (i + 0.5 <= anim)
            ++n;
    return n;
}

void ThreatGauge::setLevel(int level)
{
    if (level == m_level)
        return;
    // The level is stored as given and clamped where it is used: the initial 0 shows the numeral
    // 1.
    m_level = level;
    if (m_appeared) {
        m_anim.animate(clamped(level), change, AnimationClock::shared().now());
        m_ticker->start();
    }
    update();
}

void ThreatGauge::setLabel(const QString &label)
{
    m_label = label;
    update();
}

// 12 padding + 14 title + 8 gap + 96 dial + 12 for the arc's ends + 12 padding = 154.
QSize ThreatGauge::sizeHint() const
{
    // Room below the dial for the arc's two lower ends.
    return QSize(300, 12 + 14 + 8 + int(dialSize.height()) + 12 + 12);
}

void ThreatGauge::showEvent(QShowEvent *)
{
    // Only the first show jumps to the level and starts the blink; later ones just restart the
    // ticker.
    if (!m_appeared) {
        m_appeared = true;
        const double now = AnimationClock::shared().now();
        m_anim.set(clamped(m_level));
        m_blink.animate(1.0, pulse, now);
    }
    m_ticker->start();
}

void ThreatGauge::hideEvent(QHideEvent *)
{
    m_ticker->stop();
}

void ThreatGauge::paintEvent(QPaintEvent *e)
{
    // The event's rectangle bounds everything due for repaint, so a dot frame merged with a full
    // update counts as a full one.
    const bool dotOnly = dotRect().contains(e->rect());
    const double now = AnimationClock::shared().now();
    const double anim = m_anim.value(now);
    const QColor c = ThreatScale::color(anim);
    const int shown = clamped(m_level);
    const ThreatScale::Tier tier = ThreatScale::tier(shown);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (dotOnly) {
        // The steady pulse: the dot alone on its backdrop.
        p.fillRect(dotRect(), Theme::bg);
    } else {
        p.fillRect(rect(), Theme::bg);
    }
    // Drawn on dot frames as well, because the dot's square is near enough to the card's top edge
    // to lie in the glow.
    if (m_level >= 9) {
        // The card's glow; the rail gives it no room outside, so its inner half shows.
        QPainterPathStroker edge;
        edge.setWidth(2);
        QPainterPath outline;
        outline.addRect(card);
        Glow::paintPath(p, edge.createStroke(outline), QPointF(0, 0), alpha(c, 0.4), 24);
    }

    const QRectF body = card.adjusted(12, 12, -12, -12);
    // Title row; the dot's pulse frames draw only the words its rectangle reaches.
    p.setPen(Theme::dim);
    const qreal labelW = LaidText::advance(labelFont(), m_label);
    if (!dotOnly || e->rect().intersects(QRectF(body.left(), body.top(), labelW + 2, 14).toAlignedRect()))
        LaidText::draw(p, QRectF(body.left(), body.top(), body.width(), 14), labelFont(), m_label);
    const qreal liveW = liveWidth();
    const QRectF liveBox(body.right() - liveW - 2, body.top(), liveW + 2, 14);
    if (!dotOnly || e->rect().intersects(liveBox.toAlignedRect()))
        LaidText::draw(p, liveBox, liveFont(), QStringLiteral("LIVE"), Qt::AlignRight);
    const QPointF dot = dotCentre(card);
    const double blink = m_blink.value(now);
    p.setOpacity(std::clamp(blink, 0.2, 1.0));
    QPainterPath dotPath;
    dotPath.addEllipse(QPointF(0, 0), 3, 3);
    Glow::paintPath(p, dotPath, dot, c, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(dot, 3, 3);
    // Opacity stays set on the painter; without this the dial and tier card would blink with the
    // dot.
    p.setOpacity(1);
    if (dotOnly)
        return;

    // Dial.
    const QRectF dial(body.left(), body.top() + 14 + 8, dialSize.width(), dialSize.height());
    // In the 132 x 96 box the centre is 82.56 px down and r is min(76.56, 58.08) = 58.08. At 30
    // degrees the arc ends r / 2 = 29.04 lower, at 111.6, below the box; hence the extra room in
    // sizeHint.
    const QPointF centre(dial.left() + dial.width() * 0.5, dial.top() + dial.height() * 0.86);
    const double r = std::min(dial.height() * 0.86 - 6, dial.width() * 0.44);
    const double s = sweep / 10;
    const QRectF arcBox(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
    for (int i = 0; i < 10; ++i) {
        // Each segment spans 24 degrees and gives up 1.5 at either end, leaving gaps of 3. The
        // first runs from -208.5 to -187.5.
        const double a0 = startAngle + s * i + 1.5;
        const double a1 = startAngle + s * (i + 1) - 1.5;
        // Qt's angles run counter-clockwise with y up: negate for the y-down dial.
        QPainterPath arc;
        arc.arcMoveTo(arcBox, -a0);
        arc.arcTo(arcBox, -a0, -(a1 - a0));
        QPen pen(QColor::fromRgbF(0.1f, 0.14f, 0.18f), 8, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        p.strokePath(arc, pen);
        // The lit stroke covers the dark one just drawn. Its colour comes from the segment's own
        // place on the scale, so the lower segments keep their colours at a high level.
        if (i + 0.5 <= anim) {
            pen.setColor(ThreatScale::color(i + 1));
            p.strokePath(arc, pen);
        }
    }
    QFont numeral = Theme::numeric(26, QFont::Black);
    const QString number = QString::number(shown);
    const QRectF numBox(dial.left(), dial.center().y() + 10 - 22, dial.width(), 32);
    p.setFont(numeral);
    if (m_level > 8) {
        // The glow is placed by baseline and the numeral by box, so the baseline of centred text
        // is worked out here: with ascent 24 and descent 6 it is 9 px below the box's centre.
        const QFontMetricsF fm(numeral);
        const QPointF base(numBox.center().x() - fm.horizontalAdvance(number) / 2,
                           numBox.center().y() + (fm.ascent() - fm.descent()) / 2);
        Glow::paintText(p, base, number, numeral, c, 12);
    }
    p.setPen(c);
    p.drawText(numBox, Qt::AlignCenter, number);
    p.setFont(Theme::tracked(Theme::mono(8), 2));
    p.setPen(Theme::dim);
    p.drawText(QRectF(dial.left(), numBox.bottom() - 2, dial.width(), 12), Qt::AlignCenter, QStringLiteral("/ 10"));

    // Tier card.
    const QRectF tc(dial.right() + 14, dial.top() + 4, body.right() - dial.right() - 14, dial.height() - 8);
    p.fillRect(tc, alpha(c, 0.08));
    p.setPen(QPen(alpha(c, 0.35), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(tc);
    const QRectF in = tc.adjusted(10, 8, -10, -8);
    p.setFont(Theme::tracked(Theme::mono(14, QFont::Bold), 2));
    p.setPen(c);
    p.drawText(QRectF(in.left(), in.top(), in.width(), 18), Qt::AlignLeft | Qt::AlignVCenter, tier.label);
    p.setFont(Theme::mono(8));
    p.setPen(Theme::dim);
    // The inner height is 96 - 8 - 16 = 72; the label with its gap takes 23 and the chip with its
    // gap 25, leaving 24 for the wrapped text.
    const QRectF subBox(in.left(), in.top() + 23, in.width(), in.height() - 23 - 20 - 5);
    p.drawText(subBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, tier.sub);
    const QFont chipFont = Theme::tracked(Theme::mono(8, QFont::Bold), 1);
    const QString word = ThreatScale::directive(m_level);
    const qreal chipW = QFontMetricsF(chipFont).horizontalAdvance(word) + 16;
    const QRectF chip(in.left(), in.bottom() - 18, chipW, 18);
    p.setPen(QPen(alpha(c, 0.6), 1));
    p.drawRect(chip);
    p.setFont(chipFont);
    p.setPen(c);
    p.drawText(chip, Qt::AlignCenter, word);

    // Frame.
    TileDecorations::paintBrackets(p, card, m_level >= 7 ? c : alpha(Theme::dim, 0.4), 1.5);
    p.setPen(QPen(Theme::line, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(card);
}
