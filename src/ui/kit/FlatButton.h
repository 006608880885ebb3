#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QMarginsF>

// The console's buttons: flat, custom-painted, never taking keyboard focus
// (keys belong to the key router, and a focused button would eat space), the
// whole padded rectangle clickable, an optional painted glow. Chips and pills
// are the same button with another look.
class FlatButton : public QAbstractButton
{
    Q_OBJECT
public:
    struct Look
    {
        QFont font;
        qreal tracking = 0;
        QColor text;
        QColor fill = Qt::transparent;
        QColor stroke = Qt::transparent;
        qreal strokeWidth = 1;
        QMarginsF padding{14, 9, 14, 9};
        // Corner radius; a negative radius rounds the ends fully (a pill).
        qreal corner = 0;
        // Halo under the face; none when invalid.
        QColor glow;
        qreal glowRadius = 8;
        // While checked (chips and pills that toggle).
        QColor checkedText;
        QColor checkedFill;
        QColor checkedStroke;
        // While disabled.
        QColor disabledText;
        QColor disabledFill;
        // Symbol name drawn before the text, through Symbols.
        QString symbol;
        qreal symbolSize = 0;
        qreal symbolGap = 6;
        // Least width of the face, text centred in it.
        qreal minWidth = 0;
    };

    // A solid button: black text on the colour.
    static Look solid(const QColor &colour, const QFont &font, qreal tracking = 0);
    // A rounded, outlined pill that fills with the colour when checked.
    static Look pill(const QColor &colour, const QFont &font, qreal tracking = 0);
    // A small tag-like chip.
    static Look chip(const QColor &colour, const QFont &font, qreal tracking = 0);
    // Only text: the text's rectangle is the hit area.
    static Look plain(const QColor &colour, const QFont &font, qreal tracking = 0);

    explicit FlatButton(const QString &text, const Look &look, QWidget *parent = nullptr);

    const Look &look() const { return m_look; }
    void setLook(const Look &look);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The colours in force now (checked, disabled or normal).
    QColor currentText() const;
    QColor currentFill() const;
    QColor currentStroke() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    // Draws the content (symbol and text) inside the padded box; a subclass
    // with a richer face (a key chip beside the label) overrides it.
    virtual void paintFace(QPainter &painter, const QRectF &content);
    virtual QSizeF faceSize() const;
    bool hovered() const { return m_hover; }

private:
    Look m_look;
    bool m_hover = false;
};
