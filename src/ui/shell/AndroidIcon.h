#pragma once
#include <QPainterPath>
#include <QWidget>

// A small robot head: two antennas behind a green dome with two dark eyes,
// always 52 × 48.
class AndroidIcon final : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize frame{52, 48};

    explicit AndroidIcon(QWidget *parent = nullptr);

    // The green parts (antennas and head) and the eyes, in frame coordinates.
    static QPainterPath body();
    static QPainterPath eyes();
    // Draws the icon with its frame's top-left corner at `at`.
    static void paint(QPainter &painter, QPointF at);

    QSize sizeHint() const override { return frame; }

protected:
    void paintEvent(QPaintEvent *event) override;
};
