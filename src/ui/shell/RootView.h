#pragma once
#include <QWidget>

// The main window's content: the console's backdrop, under every area and
// overlay of the console.
class RootView final : public QWidget
{
    Q_OBJECT
public:
    explicit RootView(QWidget *parent = nullptr);

protected:
    // A press that no child takes drags the window, so the console can be
    // moved by its background.
    void mousePressEvent(QMouseEvent *event) override;
};
