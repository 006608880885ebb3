/*
 * Turns filtered activity into stacked rows: rebuild picks the lines, layout gives them positions
 * from y 0 down, and rowAt looks a position up. rebuild leaves the old rows in place, so layout
 * has to follow before rows and lines match again. Measuring and painting wrap by the same rule,
 * which keeps a row's height true to what is drawn.
 */
#include "ui/panels/ActivityDeckModel.h"
#include "ui/kit/Theme.h"
#include "ui/panels/PanelText.h"
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

QFont ActivityDeckModel::textFont()
{
    return Theme::body(Theme::Size::bodyM);
}

int ActivityDeckModel::lineCount(const QString &text, const QFont &font, double width)
{
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QTextLayout layout(text, font);
    layout.setTextOption(opt);
    layout.beginLayout();
    int n = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1.0, width));
        ++n;
    }
    layout.endLayout();
    // Never below 1, so the count of gaps in textHeight can't go negative.
    return std::max(1, n);
}

void ActivityDeckModel::paintWrapped(QPainter &p, QPointF at, const QString &text, const QFont &font, double width,
                                      double extra)
{
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const double step = QFontMetricsF(font).lineSpacing() + extra;
    QTextLayout layout(text, font);
    layout.setTextOption(opt);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1.0, width));
        line.setPosition(QPointF(0, y));
        y += step;
    }
    layout.endLayout();
    layout.draw(&p, at);
}

double ActivityDeckModel::textHeight(const QString &text, double width)
{
    // Wrapped like the painter wraps it, with 2.5 px between lines.
    const QFontMetricsF fm(textFont());
    const int lines = lineCount(text, textFont(), width);
    // Gaps lie between lines, not after the last: three lines of 15 px take 45 + 5 = 50.
    return lines * fm.lineSpacing() + (lines - 1) * 2.5;
}

void ActivityDeckModel::rebuild(const QList<ActivityEntry> &filtered, const QString &query)
{
    m_shown = PanelText::shownActivity(filtered, query);
}

double ActivityDeckModel::layout(double width)
{
    // Another width wraps differently, so no kept height holds. Within one width heights are kept
    // by id alone, which relies on an entry's text staying the same.
    if (width != m_width) {
        m_textHeights.clear();
        m_width = width;
    }
    const double tw = textWidth(width);
    m_rows.resize(m_shown.size());
    double y = 0;
    for (qsizetype i = 0; i < m_shown.size(); ++i) {
        const ActivityEntry &e = m_shown[i];
        auto it = m_textHeights.constFind(e.id);
        double th;
        if (it != m_textHeights.constEnd()) {
            th = *it;
        } else {
            th = textHeight(e.text, tw);
            m_textHeights.insert(e.id, th);
            ++m_measured;
        }
        Row &r = m_rows[i];
        r.top = y;
        r.textHeight = th;
        r.height = th + (hasMeta(e) ? metaGap + metaH : 0);
        // No spacing follows the last row: heights 20 and 35 give tops 0 and 34 and a total of 69.
        y += r.height + (i + 1 < m_shown.size() ? spacing : 0);
    }
    // Lines that left the controller's list are forgotten now and then; a
    // line filtered away and back keeps its measure meanwhile.
    if (m_textHeights.size() > 4 * std::max<qsizetype>(m_shown.size(), 250)) {
        // With up to 250 lines shown, this starts above 1000 kept heights. The loop above has
        // measured each shown line, so the lookup finds them all.
        QHash<QUuid, double> kept;
        for (const ActivityEntry &e : m_shown)
            kept.insert(e.id, m_textHeights.value(e.id));
        m_textHeights = std::move(kept);
    }
    m_height = y;
    return y;
}

std::optional<int> ActivityDeckModel::rowAt(double y) const
{
    // Finds the first row starting below y; the one before it is the candidate. In rows at 0 (20
    // high) and 34, y = 25 picks the first row and then fails the height test, as it lies in the
    // gap.
    auto it = std::upper_bound(m_rows.cbegin(), m_rows.cend(), y, [](double v, const Row &r) { return v < r.top; });
    if (it == m_rows.cbegin())
        return std::nullopt;
    --it;
    if (y > it->top + it->height)
        return std::nullopt;
    return int(it - m_rows.cbegin());
}
