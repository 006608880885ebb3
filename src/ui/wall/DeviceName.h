#pragma once
#include <QColor>
#include <QFont>
#include <QWidget>

// A camera name with its platform badge (robot head or phone) and without
// the platform words themselves.
class DeviceName final : public QWidget
{
    Q_OBJECT
public:
    explicit DeviceName(const QString &name, QWidget *parent = nullptr);
    DeviceName(const QString &name, const QFont &font, const QColor &color, double iconSize, QWidget *parent = nullptr);

    static double naturalWidth(const QString &name, const QFont &font, double iconSize);
    // Badge, 4 px, then the stripped name, elided to fit `r`.
    static void paint(QPainter &p, const QRectF &r, const QString &name, const QFont &font, const QColor &color,
                      double iconSize);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString text;
    QFont font;
    QColor colour;
    double icon;
};
