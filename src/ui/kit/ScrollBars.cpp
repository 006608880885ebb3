/*
 * Builds one style sheet for both bar directions from theme colours and sets it on a scroll area's
 * two bars.
 */
#include "ui/kit/ScrollBars.h"
#include "ui/kit/Theme.h"
#include <QAbstractScrollArea>
#include <QScrollBar>

namespace ScrollBars {

namespace {
// Colour channels go out as 0–255 but alpha as a 0–1 fraction, so an opaque colour ends in ",1)".
QString rgba(const QColor &c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}
} // namespace

QString style()
{
    // %1 is the track and %2 the handle, each used for both directions. Zero-sized line controls
    // remove the arrow buttons, and the page areas take the track colour so that no other shade
    // shows beside the handle.
    return QStringLiteral("QScrollBar:vertical { background: %1; width: 7px; margin: 0; }"
                          "QScrollBar::handle:vertical { background: %2; min-height: 24px; }"
                          "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                          "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: %1; }"
                          "QScrollBar:horizontal { background: %1; height: 7px; margin: 0; }"
                          "QScrollBar::handle:horizontal { background: %2; min-width: 24px; }"
                          "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }"
                          "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: %1; }")
        .arg(rgba(Theme::surface), rgba(Theme::raised.lighter(160)));
}

void slim(QAbstractScrollArea *area)
{
    // On the bars themselves: a sheet on the area would restyle its content too.
    area->verticalScrollBar()->setStyleSheet(style());
    area->horizontalScrollBar()->setStyleSheet(style());
}

} // namespace ScrollBars
