/*
 * Swaps a content widget for a picture of it while a tween runs between 0 and 1, then swaps back.
 * present() and dismiss() start the tween and the ticker, and paintEvent() draws the still from
 * the tween's current value. settle() ends both directions: on arrival it shows the live content,
 * on departure it retires the content and hides the layer. m_leaving tells the two apart.
 */
#include "ui/shell/OverlayLayer.h"
#include "ui/kit/AnimationClock.h"
#include "ui/kit/Ticker.h"
#include <QPainter>
#include <QResizeEvent>

OverlayLayer::OverlayLayer(const QString &name, QWidget *parent) : QWidget(parent)
{
    setObjectName(name);
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
    m_ticker = new Ticker(this, [this](double now) {
        if (m_presence.settled(now)) {
            settle();
            return false;
        }
        return true;
    });
}

bool OverlayLayer::isAnimating() const
{
    return !m_presence.settled(AnimationClock::shared().now());
}

qreal OverlayLayer::presence() const
{
    return m_presence.value(AnimationClock::shared().now());
}

void OverlayLayer::present(QWidget *content, const Transition &transition)
{
    if (m_content && m_content != content)
        retire(m_content);
    m_content = content;
    // Cleared after retire(), which reads the flag so that content already announced by dismiss()
    // is not announced a second time.
    m_leaving = false;
    m_transition = transition;
    content->setParent(this);
    content->setGeometry(rect());
    show();
    raise();
    const double now = AnimationClock::shared().now();
    // A transition with no duration, or with neither fade nor scale, has nothing to show, so it
    // skips the still and settles within this call.
    if (transition.motion.duration() <= 0 || (!transition.fade && transition.scale == 1)) {
        m_presence.set(1);
        settle();
        return;
    }
    m_presence.set(0);
    m_presence.animate(1, transition.motion, now);
    m_still = content->grab();
    content->hide();
    // While moving the layer is a picture: clicks wait until it has arrived.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_ticker->start();
}

void OverlayLayer::dismiss(const Transition &transition)
{
    if (!m_content || m_leaving)
        return;
    m_leaving = true;
    m_transition = transition;
    emit leaving(m_content);
    const double now = AnimationClock::shared().now();
    if (transition.motion.duration() <= 0 || (!transition.fade && transition.scale == 1)) {
        m_presence.set(0);
        settle();
        return;
    }
    // Content dismissed while still arriving is already hidden; the picture taken by present()
    // then stays in use.
    if (m_content->isVisible())
        m_still = m_content->grab();
    m_content->hide();
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_presence.animate(0, transition.motion, now);
    m_ticker->start();
}

void OverlayLayer::settle()
{
    m_still = QPixmap();
    if (m_leaving) {
        m_leaving = false;
        if (m_content)
            retire(m_content);
        m_content = nullptr;
        hide();
        return;
    }
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    if (m_content) {
        m_content->setGeometry(rect());
        m_content->show();
    }
    update();
}

void OverlayLayer::retire(QWidget *content)
{
    // Deleted later: the content may be the sender of the very signal that
    // replaced it (a viewer's button opening the next picture).
    if (!m_leaving || content != m_content)
        emit leaving(content);
    content->hide();
    content->deleteLater();
}

void OverlayLayer::resizeEvent(QResizeEvent *event)
{
    if (m_content)
        m_content->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void OverlayLayer::paintEvent(QPaintEvent *)
{
    if (m_still.isNull())
        return;
    const qreal p = std::clamp(presence(), 0.0, 1.5);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_transition.fade)
        painter.setOpacity(std::clamp(p, 0.0, 1.0));
    // With scale 0.96, p = 0.5 gives 0.98; a spring overshooting to p = 1.05 gives 1.002, while
    // the opacity stays capped at 1.
    const qreal s = m_transition.scale + (1 - m_transition.scale) * p;
    const QPointF c = QRectF(rect()).center();
    painter.translate(c);
    painter.scale(s, s);
    painter.translate(-c);
    // The still is measured in device pixels: 200 wide at ratio 2 is drawn 100 wide.
    const qreal dpr = m_still.devicePixelRatio();
    painter.drawPixmap(QRectF(QPointF(0, 0), QSizeF(m_still.size()) / dpr), m_still, QRectF(m_still.rect()));
}
