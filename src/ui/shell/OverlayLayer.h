#pragma once
#include "ui/kit/Animation.h"
#include "ui/kit/Tween.h"
#include <QPixmap>
#include <QPointer>
#include <QWidget>

class Ticker;

// One full-window layer of the root view: it holds one content widget at a
// time and brings it in and out with a fade, optionally combined with a scale
// about the centre (from `scale` to 1 on the way in, back on the way out).
// While a transition runs the layer paints a still of the content, so views
// need not know they are being animated; once settled the live content shows.
class OverlayLayer final : public QWidget
{
    Q_OBJECT
public:
    struct Transition
    {
        bool fade = true;
        qreal scale = 1;  // 1: no scaling
        Animation motion = Animation::spring(0.5, 1.0);
        static Transition none() { return {false, 1, Animation::easeOut(0)}; }
    };

    explicit OverlayLayer(const QString &name, QWidget *parent = nullptr);

    // Shows `content` (taking ownership) with the transition; content already
    // shown is replaced at once.
    void present(QWidget *content, const Transition &transition);
    // Takes the content away with the transition (none: at once) and deletes it.
    void dismiss(const Transition &transition);
    void dismiss() { dismiss(m_transition); }

    QWidget *content() const { return m_content; }
    // Shown, or still on its way out.
    bool isShowing() const { return m_content && !m_leaving; }
    bool isAnimating() const;
    // 0 to 1: how far in the layer is now.
    qreal presence() const;

signals:
    // The content stops being live (it is leaving or replaced): whatever it
    // bound must let go now, not when it is finally deleted.
    void leaving(QWidget *content);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void settle();
    void retire(QWidget *content);

    QPointer<QWidget> m_content;
    Transition m_transition;
    Tween m_presence{0};
    QPixmap m_still;
    bool m_leaving = false;
    Ticker *m_ticker;
};
