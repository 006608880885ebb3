#pragma once
#include "feeds/ActivityEntry.h"
#include <QFont>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

class QPainter;

// The activity deck's rows apart from any widget: the lines the filter and
// the search leave, and where each row sits for a width. A row's height is
// measured once per width and kept, so a new line costs one measurement.
class ActivityDeckModel final
{
public:
    struct Row
    {
        double top = 0;
        double height = 0;
        double textHeight = 0;
    };

    // Takes the controller's filtered lines and the search text as typed.
    void rebuild(const QList<ActivityEntry> &filtered, const QString &query);
    // Lays the rows out for a deck `width` wide; returns the entries' height.
    double layout(double width);

    const QList<ActivityEntry> &shown() const { return m_shown; }
    const QList<Row> &rows() const { return m_rows; }
    double height() const { return m_height; }
    std::optional<int> rowAt(double y) const;
    int measurements() const { return m_measured; }

    // Geometry of a row, shared with the painter.
    static constexpr double pad = 12, spacing = 14, barW = 2, gap = 9, stampW = 84, metaH = 12, metaGap = 3;
    static double textWidth(double width) { return width - 2 * pad - barW - gap - stampW - gap; }
    static QFont textFont();
    static bool hasMeta(const ActivityEntry &e) { return e.source.has_value() || e.snapshotID.has_value(); }
    static double textHeight(const QString &text, double width);
    // Lines of `text` wrapped into `width` (words first, anywhere if need be).
    static int lineCount(const QString &text, const QFont &font, double width);
    // Draws `text` wrapped the same way, `extra` px between lines.
    static void paintWrapped(QPainter &p, QPointF at, const QString &text, const QFont &font, double width,
                             double extra);

private:
    QList<ActivityEntry> m_shown;
    QList<Row> m_rows;
    double m_height = 0;
    double m_width = -1;
    QHash<QUuid, double> m_textHeights;
    int m_measured = 0;
};
