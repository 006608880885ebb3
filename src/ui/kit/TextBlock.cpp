/*
 * Lays styled runs out in one QTextDocument and paints it at whatever width the widget gets. New
 * runs, spacing or tracking rebuild the document, while opacity and maximum width leave its
 * contents alone. The text width is document state shared by measuring and painting, so each
 * method that needs a layout sets it first, and a size query can't leave a stale width behind for
 * the next paint.
 */
#include "ui/kit/TextBlock.h"
#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <cmath>

TextBlock::TextBlock(QWidget *parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Without a margin the text starts at the widget's edge, so heights and the baseline count the
    // text alone.
    m_doc.setDocumentMargin(0);
    m_doc.setUndoRedoEnabled(false);
}

TextBlock::TextBlock(const QString &text, const QFont &font, const QColor &colour, QWidget *parent) : TextBlock(parent)
{
    setText(text, font, colour);
}

void TextBlock::setRuns(const QList<Run> &runs)
{
    m_runs = runs;
    rebuild();
}

void TextBlock::setLineSpacing(qreal spacing)
{
    m_lineSpacing = spacing;
    rebuild();
}

void TextBlock::setTracking(qreal tracking)
{
    m_tracking = tracking;
    rebuild();
}

void TextBlock::setOpacity(qreal opacity)
{
    m_opacity = opacity;
    update();
}

void TextBlock::setMaximumTextWidth(int width)
{
    m_maxWidth = width;
    updateGeometry();
    update();
}

void TextBlock::rebuild()
{
    m_doc.clear();
    QTextCursor cursor(&m_doc);
    QTextBlockFormat block;
    // An empty document already holds one block, which takes the spacing here; later paragraphs
    // get the same format from insertBlock.
    block.setLineHeight(m_lineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(block);
    for (const Run &run : std::as_const(m_runs)) {
        QTextCharFormat format;
        QFont font = run.font;
        if (m_tracking != 0)
            font.setLetterSpacing(QFont::AbsoluteSpacing, m_tracking);
        format.setFont(font);
        format.setForeground(run.colour);
        // Line breaks in a run start a new paragraph with the same spacing.
        const QStringList parts = run.text.split(QLatin1Char('\n'));
        for (int i = 0; i < parts.size(); ++i) {
            if (i > 0)
                cursor.insertBlock(block);
            cursor.insertText(parts[i], format);
        }
    }
    updateGeometry();
    update();
}

qreal TextBlock::firstBaseline() const
{
    // Before the widget has a width, the text is laid out with m_maxWidth as its sole limit.
    m_doc.setTextWidth(layoutWidth(width() > 0 ? width() : QWIDGETSIZE_MAX));
    m_doc.size(); // lays the document out
    const QTextBlock first = m_doc.firstBlock();
    const QTextLayout *layout = first.layout();
    if (!layout || layout->lineCount() == 0)
        return 0;
    const QTextLine line = layout->lineAt(0);
    return m_doc.documentLayout()->blockBoundingRect(first).top() + line.y() + line.ascent();
}

qreal TextBlock::layoutWidth(int offered) const
{
    // At least 1, because QTextDocument takes a negative width as "don't wrap".
    return std::max(1, std::min(offered, m_maxWidth));
}

int TextBlock::heightForWidth(int width) const
{
    m_doc.setTextWidth(layoutWidth(width));
    return int(std::ceil(m_doc.size().height()));
}

QSize TextBlock::sizeHint() const
{
    // A width of -1 lifts wrapping, so idealWidth is the natural width. Rounding up keeps a
    // fraction from forcing a wrap: 120.3 becomes 121, or 100 under a maximum of 100.
    m_doc.setTextWidth(-1);
    const qreal ideal = m_doc.idealWidth();
    const int w = int(std::ceil(std::min<qreal>(ideal, m_maxWidth)));
    return QSize(w, heightForWidth(w));
}

QSize TextBlock::minimumSizeHint() const
{
    return QSize(0, heightForWidth(std::max(width(), 1)));
}

void TextBlock::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The minimum height depends on the current width, so the parent layout has to ask again.
    updateGeometry();
}

void TextBlock::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setOpacity(m_opacity);
    p.setRenderHint(QPainter::TextAntialiasing);
    m_doc.setTextWidth(layoutWidth(width()));
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, m_runs.isEmpty() ? QColor(Qt::white) : m_runs.first().colour);
    m_doc.documentLayout()->draw(&p, context);
}
