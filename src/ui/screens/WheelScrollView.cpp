#include "ui/screens/WheelScrollView.h"
#include "ui/screens/TimelineModel.h"
#include <QScrollBar>
#include <QWheelEvent>

WheelScrollView::WheelScrollView(QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    // No background of its own: the strip's body shows through.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QScrollBar:horizontal { height: 4px; background: transparent; }"
                                 "QScrollBar::handle:horizontal { background: rgba(115,255,65,90); min-width: 24px; }"
                                 "QScrollBar::add-line, QScrollBar::sub-line { width: 0; }"));
}

void WheelScrollView::wheelEvent(QWheelEvent *event)
{
    // Qt's wheel delta is in eighths of a degree; one notch is 120.
    const bool precise = !event->pixelDelta().isNull();
    const double content = widget() ? widget()->width() : 0;
    const auto next = TimelineModel::wheelOffset(horizontalScrollBar()->value(), content, viewport()->width(),
                                                 event->angleDelta().x() / 120.0, event->angleDelta().y() / 120.0,
                                                 precise);
    if (!next) {
        QScrollArea::wheelEvent(event);
        return;
    }
    horizontalScrollBar()->setValue(int(std::lround(*next)));
    event->accept();
}

void WheelScrollView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // The content is never narrower than the view and always exactly as high.
    if (QWidget *w = widget())
        w->resize(std::max(w->sizeHint().width(), viewport()->width()), viewport()->height());
}
