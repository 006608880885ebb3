#pragma once
#include <QScrollArea>

// The timeline's scroller: a mouse wheel's vertical turns scroll the row
// sideways; trackpads keep their own two-axis scrolling.
class WheelScrollView final : public QScrollArea
{
    Q_OBJECT
public:
    explicit WheelScrollView(QWidget *parent = nullptr);

protected:
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
};
