#include "ui/shell/RootView.h"
#include "ui/kit/Theme.h"
#include <QMouseEvent>
#include <QWindow>

RootView::RootView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("root"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::bg);
    pal.setColor(QPalette::WindowText, Theme::text);
    pal.setColor(QPalette::Text, Theme::text);
    setPalette(pal);
    setFont(Theme::mono(12));
}

void RootView::mousePressEvent(QMouseEvent *event)
{
    QWindow *handle = window()->windowHandle();
    if (event->button() == Qt::LeftButton && handle && handle->startSystemMove()) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}
