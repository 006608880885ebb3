/*
 * Paints one camera's readout by hand, using values read from the feed at paint time, and handles
 * its own hover, clicks and tooltips without child widgets. Feed signals only schedule a repaint,
 * except a change in whether there is sound, which also changes the fixed height. heightFor and
 * paintEvent add up the same lines and gaps, so a line added to one must be added to the other.
 * removeRect alone decides where the remove control is drawn, hovered, clicked and explained.
 */
#include "ui/panels/TelemetryRow.h"
#include "feeds/CameraFeed.h"
#include "ui/kit/Theme.h"
#include "ui/panels/PanelText.h"
#include "ui/wall/MeterBar.h"
#include "ui/wall/Sparkline.h"
#include "ui/wall/TileDecorations.h"
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace {
constexpr double pad = 12, gap = 7;

QColor at(QColor c, double a)
{
    c.setAlphaF(float(c.alphaF() * a));
    return c;
}
} // namespace

TelemetryRow::TelemetryRow(CameraFeed *feed, bool isPrimary, std::function<void()> onRemove, QWidget *parent)
    : QWidget(parent), m_feed(feed), m_primary(isPrimary), m_onRemove(std::move(onRemove))
{
    // Qt does not erase behind an opaque widget, so paintEvent has to fill the whole rectangle
    // first, even when the feed is gone.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, move events come only while a button is held, and the hover tint would not
    // follow the pointer.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(heightFor(feed && feed->hasAudio()));
    if (feed) {
        // Every reading the row shows; not the picture, which changes per frame.
        for (auto sig : {&CameraFeed::nameChanged, &CameraFeed::statusChanged, &CameraFeed::motionChanged,
                         &CameraFeed::windowChanged, &CameraFeed::audioChanged})
            connect(feed, sig, this, qOverload<>(&QWidget::update));
        // The sound line adds 7 + 16 = 23 px, so this change needs a new height as well as a
        // repaint.
        connect(feed, &CameraFeed::hasAudioChanged, this, &TelemetryRow::refresh);
    }
}

void TelemetryRow::refresh()
{
    setFixedHeight(heightFor(m_feed && m_feed->hasAudio()));
    update();
}

void TelemetryRow::setPrimary(bool on)
{
    if (on == m_primary)
        return;
    m_primary = on;
    update();
}

int TelemetryRow::heightFor(bool hasAudio)
{
    // Without sound this is 12 + 14 + 7 + 12 + 7 + 4 + 7 + 16 + 12 = 91; with sound it is 114.
    double h = pad + lineTitle + gap + lineFigures + gap + lineMeter + gap + lineSpark + pad;
    if (hasAudio)
        h += gap + lineSpark;
    return int(std::ceil(h));
}

QSize TelemetryRow::sizeHint() const
{
    return QSize(300, heightFor(m_feed && m_feed->hasAudio()));
}

QRectF TelemetryRow::removeRect() const
{
    // A null QRectF contains no point, so the hover, click and tooltip tests fail by themselves
    // when there is no remove action.
    if (!m_onRemove)
        return {};
    // The 16 px square is centred on the 14 px title line, so its top is at 12 - 1 = 11.
    return QRectF(width() - pad - 16, pad + (lineTitle - 16) / 2, 16, 16);
}

QString TelemetryRow::removeHelp() const
{
    return m_onRemove && m_feed ? PanelText::removeHelp(m_feed->isNetwork()) : QString();
}

void TelemetryRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::panel);
    // m_feed becomes null when the camera object is deleted; the row then stays as a blank panel.
    if (!m_feed)
        return;
    p.setRenderHint(QPainter::Antialiasing);
    const CameraFeed &f = *m_feed;
    const double left = pad, right = width() - pad, w = right - left;
    double y = pad;

    // Title line.
    const QFont badgeFont = Theme::mono(9, QFont::Bold);
    const QString code = f.shortCode();
    const double badgeW = QFontMetricsF(badgeFont).horizontalAdvance(code) + 8;
    const QRectF badge(left, y, badgeW, lineTitle);
    p.fillRect(badge, m_primary ? Theme::accent : at(Theme::accent, 0.12));
    p.setFont(badgeFont);
    p.setPen(m_primary ? QColor(Qt::black) : Theme::accent);
    p.drawText(badge, Qt::AlignCenter, code);
    // The title line fills from both ends: badge at the left, remove control and status at the
    // right. The name gets what is left between them and is elided to fit.
    double titleRight = right;
    if (m_onRemove) {
        const QRectF rr = removeRect();
        p.setFont(Theme::mono(10, QFont::Bold));
        p.setPen(m_hoverRemove ? Theme::red : at(Theme::dim, 0.6));
        p.drawText(rr, Qt::AlignCenter, QStringLiteral("✕"));
        titleRight = rr.left() - 8;
    }
    const QFont statusFont = Theme::mono(9, QFont::Bold);
    const QString status = PanelText::statusWord(f.shownStatus());
    const double statusW = QFontMetricsF(statusFont).horizontalAdvance(status);
    p.setFont(statusFont);
    p.setPen(TileDecorations::statusColor(f.shownStatus()));
    p.drawText(QRectF(titleRight - statusW - 1, y, statusW + 1, lineTitle), Qt::AlignRight | Qt::AlignVCenter, status);
    const QFont nameFont = Theme::mono(10, QFont::Bold);
    const QRectF nameBox(badge.right() + 8, y, titleRight - statusW - 8 - badge.right() - 8, lineTitle);
    p.setFont(nameFont);
    p.setPen(Theme::text);
    p.drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(nameFont).elidedText(f.name(), Qt::ElideRight, nameBox.width()));
    y += lineTitle + gap;

    // Figures.
    const QFont fig = Theme::mono(9);
    p.setFont(fig);
    p.setPen(Theme::dim);
    const QString res = f.resolution().isEmpty() ? QStringLiteral("----x----") : f.resolution();
    const double resW = QFontMetricsF(fig).horizontalAdvance(res);
    p.drawText(QRectF(left, y, resW + 1, lineFigures), Qt::AlignLeft | Qt::AlignVCenter, res);
    p.drawText(QRectF(left + resW + 10, y, w / 2, lineFigures), Qt::AlignLeft | Qt::AlignVCenter,
               PanelText::rate(f));
    const QColor lumColor = PanelText::lumColor(f);
    p.setPen(lumColor);
    p.drawText(QRectF(left, y, w, lineFigures), Qt::AlignRight | Qt::AlignVCenter, PanelText::lum(f.luma()));
    y += lineFigures + gap;

    MeterBar::paint(p, QRectF(left, y, w, lineMeter), f.luma(), lumColor);
    y += lineMeter + gap;

    // Motion and sound lines share one shape.
    auto sparkLine = [&](const QString &tag, const QVector<double> &values, const QColor &c, const QString &figure) {
        // y is captured by reference and moved on by each call, so the sound line lands below the
        // motion line. The sparkline takes what the tag, two 8 px gaps and the 28 px figure leave:
        // in a 300 px row w is 276, and a 20 px tag leaves 212.
        const QFont small = Theme::mono(8);
        p.setFont(small);
        p.setPen(Theme::dim);
        const double tagW = QFontMetricsF(small).horizontalAdvance(tag);
        p.drawText(QRectF(left, y, tagW + 1, lineSpark), Qt::AlignLeft | Qt::AlignVCenter, tag);
        Sparkline::paint(p, QRectF(left + tagW + 8, y, w - tagW - 8 - 8 - 28, lineSpark), values, c);
        p.setFont(small);
        p.setPen(c);
        p.drawText(QRectF(right - 28, y, 28, lineSpark), Qt::AlignRight | Qt::AlignVCenter, figure);
        y += lineSpark + gap;
    };
    sparkLine(QStringLiteral("MOT"), f.motionHistory(), PanelText::motionColor(f.motion()),
              PanelText::motionPercent(f.motion()));
    if (f.hasAudio())
        sparkLine(QStringLiteral("AUD"), f.audioHistory(), PanelText::audioColor(f.audioDB()),
                  PanelText::audioLevel(f.audioDB()));

    // The 2 px strip lies inside the 12 px padding, so it covers no text.
    if (m_primary)
        p.fillRect(QRectF(0, 0, 2, height()), Theme::accent);
}

void TelemetryRow::mouseMoveEvent(QMouseEvent *e)
{
    const bool over = removeRect().contains(e->position());
    // Repaints only when the pointer crosses the control's edge, not on each move.
    if (over != m_hoverRemove) {
        m_hoverRemove = over;
        update();
    }
}

void TelemetryRow::leaveEvent(QEvent *)
{
    if (m_hoverRemove) {
        m_hoverRemove = false;
        update();
    }
}

void TelemetryRow::mouseReleaseEvent(QMouseEvent *e)
{
    // The pressed widget gets the release even if the pointer has left it, so letting go outside
    // the row cancels the click.
    if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint()))
        return;
    if (removeRect().contains(e->position())) {
        if (m_onRemove) {
            // The action may delete this row.
            auto act = m_onRemove;
            // The local copy keeps the callable alive if the row goes, and nothing after the call
            // may touch a member.
            act();
        }
        return;
    }
    emit tapped();
}

bool TelemetryRow::event(QEvent *e)
{
    // Answered here because the tip depends on the position inside one widget. An empty text from
    // removeHelp makes showText hide the tip.
    if (e->type() == QEvent::ToolTip) {
        auto *h = static_cast<QHelpEvent *>(e);
        if (removeRect().contains(h->pos()))
            QToolTip::showText(h->globalPos(), removeHelp(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(e);
}
