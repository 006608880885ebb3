#pragma once
#include <QColor>
#include <QFont>
#include <QList>
#include <QTextDocument>
#include <QWidget>

// A run of styled text that wraps to the width it is given and grows in
// height as needed (never truncated). Texts are inserted as plain text, so a
// data text can never turn into markup. Each run has its own font and colour.
class TextBlock final : public QWidget
{
    Q_OBJECT
public:
    struct Run
    {
        QString text;
        QFont font;
        QColor colour;
    };

    explicit TextBlock(QWidget *parent = nullptr);
    TextBlock(const QString &text, const QFont &font, const QColor &colour, QWidget *parent = nullptr);

    void setRuns(const QList<Run> &runs);
    void setText(const QString &text, const QFont &font, const QColor &colour) { setRuns({{text, font, colour}}); }
    // Extra space between lines, in pixels.
    void setLineSpacing(qreal spacing);
    // Widest the text may be; narrower when less is offered.
    void setMaximumTextWidth(int width);
    // The same letter spacing for every run (negative tightens).
    void setTracking(qreal tracking);
    // Opacity of the whole text.
    void setOpacity(qreal opacity);

    QString plainText() const { return m_doc.toPlainText(); }
    // Where the first line's baseline lies below the block's top.
    qreal firstBaseline() const;
    const QList<Run> &runs() const { return m_runs; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    qreal layoutWidth(int offered) const;

    QList<Run> m_runs;
    mutable QTextDocument m_doc;
    qreal m_lineSpacing = 0;
    qreal m_tracking = 0;
    qreal m_opacity = 1;
    int m_maxWidth = QWIDGETSIZE_MAX;
};
