/*
 * Draws a page change from two pictures while the live page stays hidden. setPage() and stageIn()
 * each start a tween, and paintEvent() combines both into offset and opacity. settle() drops the
 * pictures and shows the page once both tweens have arrived, so a staged entrance and a change may
 * overlap.
 */
#include "ui/shell/PageHost.h"
#include "ui/kit/AnimationClock.h"
#include "ui/kit/Ticker.h"
#include <QLayout>
#include <QPainter>

namespace {
double now()
{
    return AnimationClock::shared().now();
}
} // namespace

PageHost::PageHost(QWidget *parent) : QWidget(parent)
{
    m_ticker = new Ticker(this, [this](double t) {
        if (m_change.settled(t) && m_staged.settled(t)) {
            settle();
            return false;
        }
        return true;
    });
}

int PageHost::pageHeight(int width) const
{
    if (!m_page)
        return 0;
    return m_page->layout() ? m_page->layout()->totalHeightForWidth(width) : m_page->sizeHint().height();
}

bool PageHost::isMoving() const
{
    const double t = now();
    return !m_change.settled(t) || !m_staged.settled(t);
}

void PageHost::setPage(QWidget *page, bool animated)
{
    QWidget *old = m_page;
    // During a running change the live page is hidden, so its picture m_new serves as the old
    // page; with no picture at all the new page simply appears.
    const QPixmap oldStill = (animated && old && old->isVisible()) ? old->grab()
                             : (animated && !m_new.isNull())      ? m_new
                                                                  : QPixmap();
    m_page = page;
    page->setParent(this);
    fit(page);
    if (old) {
        old->hide();
        old->deleteLater();
    }
    if (!animated || oldStill.isNull()) {
        m_old = m_new = QPixmap();
        page->show();
        return;
    }
    m_old = oldStill;
    m_new = grabHidden(page);
    page->hide();
    m_change.set(0);
    m_change.animate(1, motion(), now());
    m_ticker->start();
}

void PageHost::stageIn()
{
    if (!m_page)
        return;
    m_staged.set(0);
    m_staged.animate(1, Animation::easeOut(0.7), now());
    m_new = grabHidden(m_page);
    m_page->hide();
    m_ticker->start();
}

void PageHost::refit()
{
    if (!m_page)
        return;
    fit(m_page);
}

void PageHost::fit(QWidget *page)
{
    // A page taller than the host keeps its full height and runs past the bottom edge; a shorter
    // one fills the host.
    page->setGeometry(0, 0, width(), std::max(height(), pageHeight(width())));
}

QPixmap PageHost::grabHidden(QWidget *page)
{
    fit(page);
    if (page->layout())
        page->layout()->activate();
    return page->grab();
}

void PageHost::settle()
{
    m_old = QPixmap();
    m_new = QPixmap();
    if (m_page)
        m_page->show();
    update();
}

void PageHost::resizeEvent(QResizeEvent *)
{
    refit();
}

void PageHost::paintEvent(QPaintEvent *)
{
    if (m_new.isNull())
        return;
    const double t = now();
    QPainter p(this);
    const double change = m_change.value(t);
    const double staged = std::clamp(m_staged.value(t), 0.0, 1.0);
    const double w = width();
    if (!m_old.isNull()) {
        p.setOpacity(std::clamp(1 - change, 0.0, 1.0));
        // At width 800 and change 0.25, with staging over, the old page sits at x = -200 with
        // opacity 0.75 and the new one at x = 600 with 0.25.
        p.drawPixmap(QPointF(-change * w, 0), m_old);
    }
    p.setOpacity(std::clamp(change, 0.0, 1.0) * staged);
    p.drawPixmap(QPointF((1 - change) * w, 14 * (1 - staged)), m_new);
}
