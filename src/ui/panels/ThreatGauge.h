#pragma once
#include "ui/kit/Tween.h"
#include <QWidget>

class Ticker;

// The analyst's current priority: a ten-segment arc dial, the tier card and
// a pulsing LIVE dot. The dial and every tint follow the eased value; the
// numeral, tier, directive and threshold effects follow the level at once.
class ThreatGauge final : public QWidget
{
    Q_OBJECT
public:
    explicit ThreatGauge(int level = 0, QWidget *parent = nullptr);
    ~ThreatGauge() override;

    int level() const { return m_level; }
    void setLevel(int level);
    void setLabel(const QString &label);
    // The value the dial is drawn at, at a moment of the shared clock.
    double animatedLevel(double now) const { return m_anim.value(now); }
    double animatedLevel() const;
    bool appeared() const { return m_appeared; }

    static int clamped(int level) { return std::clamp(level, 1, 10); }
    // Segments lit for an eased value: those with i + 0.5 <= anim.
    static int litSegments(double anim);
    // The LIVE dot's square, all that the steady pulse repaints.
    QRect dotRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;
    void paintEvent(QPaintEvent *) override;

private:
    int m_level;
    QString m_label = QStringLiteral("MISSION PRIORITY");
    Tween m_anim{1.0};
    Tween m_blink{0.2};
    bool m_appeared = false;
    Ticker *m_ticker;
};
