#pragma once
#include <QWidget>

// A titled rule that opens a section of a panel: title, a hairline, and a
// trailer that keeps its full width while the title gives way.
class SectionHeader final : public QWidget
{
    Q_OBJECT
public:
    explicit SectionHeader(const QString &title, const QString &trailing = QStringLiteral("///"),
                           QWidget *parent = nullptr);
    void setTrailing(const QString &text);
    QString trailingText() const { return trailing; }
    QSize sizeHint() const override;
    // Where the parts land for a width (the title elided first).
    struct Parts
    {
        QRectF title, rule, trailer;
        QString titleText;
    };
    Parts layout(double width) const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString title;
    QString trailing;
};
