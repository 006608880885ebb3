#pragma once
#include "ui/kit/Tween.h"
#include <QPixmap>
#include <QPointer>
#include <QWidget>

class Ticker;

// The first run's page area: the current page, and during a change the old
// page leaving towards the leading edge while the new one comes in from the
// trailing edge, both fading. The first page also rises 14 px into place as
// the flow is revealed. While anything moves the pages are drawn as pictures.
class PageHost final : public QWidget
{
public:
    explicit PageHost(QWidget *parent);

    // The page change: a spring of response 0.55 and damping 0.86.
    static Animation motion() { return Animation::spring(0.55, 0.86); }

    QWidget *page() const { return m_page; }
    // Height the page wants at this width.
    int pageHeight(int width) const;
    void setPage(QWidget *page, bool animated);
    // The page fades in while rising 14 px, easing out over 0.7 s.
    void stageIn();
    // Lays the live page out again after its content changed.
    void refit();
    bool isMoving() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fit(QWidget *page);
    QPixmap grabHidden(QWidget *page);
    void settle();

    QPointer<QWidget> m_page;
    QPixmap m_old, m_new;
    Tween m_change{1};
    Tween m_staged{1};
    Ticker *m_ticker;
};
