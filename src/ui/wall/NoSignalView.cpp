/*
 * Paints a full-widget placeholder: a plain fill, a title whose opacity rises and falls with the
 * shared animation clock, and an optional still line beneath it. The current reason selects both
 * strings. Showing the widget takes a hold on the clock and hiding it releases that hold, so ticks
 * lead to repaints only in between, and then only of the title's band. The title is kept as a
 * pixmap, so a frame of the pulse only changes the opacity it is drawn with.
 */
#include "ui/wall/NoSignalView.h"
#include "ui/kit/Animation.h"
#include "ui/kit/AnimationClock.h"
#include "ui/kit/Theme.h"
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

NoSignalView::NoSignalView(QWidget *parent) : QWidget(parent)
{
    // Qt does not erase the background of an opaque widget, so paintEvent has to fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Only the title breathes: the rest of an idle console's wall (and the
    // vignette blended over it) is not repainted every frame.
    connect(&AnimationClock::shared(), &AnimationClock::ticked, this, [this] {
        if (isVisible() && AnimationClock::shared().isHeld(this))
            update(titleRect().toAlignedRect());
    });
}

void NoSignalView::setReason(Reason reason)
{
    if (why == reason)
        return;
    // The whole widget is repainted, because a reason with or without a subtitle also moves the
    // title up or down.
    why = reason;
    update();
}

QString NoSignalView::title() const
{
    switch (why) {
    case Reason::noCamera: return QStringLiteral("NO SIGNAL");
    case Reason::noAuthority: return QStringLiteral("AWAITING CAMERA AUTHORITY");
    case Reason::allHidden: return QStringLiteral("ALL CAMERAS HIDDEN FROM GRID");
    }
    return {};
}

QString NoSignalView::subtitle() const
{
    switch (why) {
    case Reason::noCamera: return QStringLiteral("CONNECT AN OPTICAL DEVICE — PHONE CAMERA / USB");
    case Reason::noAuthority: return QStringLiteral("GRANT CAMERA ACCESS IN THE SYSTEM DIALOG TO PROCEED");
    case Reason::allHidden: return QString();
    }
    return {};
}

void NoSignalView::showEvent(QShowEvent *)
{
    // Set on the first show only; the negative start value means "not shown yet". Later shows
    // continue the pulse from that first moment.
    if (shownAt < 0)
        shownAt = AnimationClock::shared().now();
    AnimationClock::shared().hold(this);
}

void NoSignalView::hideEvent(QHideEvent *)
{
    AnimationClock::shared().release(this);
}

namespace {
QFont titleFont() { return Theme::tracked(Theme::mono(26, QFont::Bold), 6); }
QFont subFont() { return Theme::mono(11); }
} // namespace

QRectF NoSignalView::titleRect() const
{
    const QFontMetricsF ft(titleFont()), fs(subFont());
    // Title and subtitle are centred as one block. With a title 34 high, a subtitle 14 high and a
    // widget 400 high, h is 62 and the title starts at 169; without a subtitle it starts at 183.
    const double h = ft.height() + (subtitle().isEmpty() ? 0 : 14 + fs.height());
    return QRectF(0, (height() - h) / 2, width(), ft.height());
}

const QPixmap &NoSignalView::titleImage() const
{
    // Glyphs drawn at a changing opacity blend span by span through Qt's
    // thread pool; the title is drawn once and only its opacity changes.
    const qreal dpr = devicePixelRatioF();
    // The pixmap is rebuilt when the text changes or the widget moves to a screen with another
    // pixel ratio.
    if (m_title.isNull() || m_titleText != title() || m_title.devicePixelRatio() != dpr) {
        m_titleText = title();
        const QFontMetricsF ft(titleFont());
        constexpr int pad = 6;
        const QSizeF size(std::ceil(ft.horizontalAdvance(m_titleText)) + 2 * pad, std::ceil(ft.height()));
        // Allocated in device pixels; setting the ratio afterwards lets the drawing below use
        // logical units.
        m_title = QPixmap((size * dpr).toSize());
        m_title.setDevicePixelRatio(dpr);
        m_title.fill(Qt::transparent);
        QPainter p(&m_title);
        p.setFont(titleFont());
        p.setPen(Theme::amber);
        p.drawText(QRectF(QPointF(0, 0), size), Qt::AlignCenter, m_titleText);
    }
    return m_title;
}

void NoSignalView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::inset);
    // Title breathes between 0.35 and 1 over 0.9 s each way.
    constexpr Animation leg = Animation::easeInOut(0.9);
    const double s = shownAt < 0 ? 0 : AnimationClock::shared().now() - shownAt;
    // One cycle is 1.8 s: at s = 2.0, t is 0.2 and the title brightens; at s = 1.2 it fades by 1 -
    // leg.value(0.3).
    const double t = std::fmod(s, 1.8);
    const double k = t < 0.9 ? leg.value(t) : 1 - leg.value(t - 0.9);
    const QRectF titleBox = titleRect();
    const QPixmap &shown = titleImage();
    const QSizeF size = shown.deviceIndependentSize();
    p.setOpacity(0.35 + 0.65 * k);
    p.drawPixmap(QPointF(std::round(titleBox.center().x() - size.width() / 2),
                         std::round(titleBox.center().y() - size.height() / 2)),
                 shown);
    // The subtitle does not pulse, so full opacity is restored before it is drawn.
    p.setOpacity(1);
    if (const QString sub = subtitle(); !sub.isEmpty()) {
        p.setFont(subFont());
        p.setPen(Theme::dim);
        p.drawText(QRectF(0, titleBox.bottom() + 14, width(), QFontMetricsF(subFont()).height()), Qt::AlignCenter,
                   sub);
    }
}
