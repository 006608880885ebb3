#pragma once
#include "ui/kit/Theme.h"
#include <QImage>
#include <QScrollBar>
#include <QSet>
#include <QWidget>
#include <gtest/gtest.h>

// Every scroll bar showing under `root` is the console's slim one: 7 px
// across, drawn in two flat colours (trough and handle), no arrow buttons
// or bevels. Returns how many bars were looked at.
inline int expectSlimBars(QWidget *root)
{
    int seen = 0;
    for (QScrollBar *bar : root->findChildren<QScrollBar *>()) {
        if (!bar->isVisibleTo(root) || bar->maximum() <= bar->minimum())
            continue;
        ++seen;
        const bool vertical = bar->orientation() == Qt::Vertical;
        EXPECT_EQ(vertical ? bar->width() : bar->height(), 7) << bar->parentWidget()->metaObject()->className();
        const QImage img = bar->grab().toImage();
        QSet<QRgb> colours;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                colours << img.pixel(x, y);
        EXPECT_LE(colours.size(), 2) << bar->parentWidget()->metaObject()->className();
        EXPECT_TRUE(colours.contains(QColor(Theme::surface).rgb()));
    }
    return seen;
}
