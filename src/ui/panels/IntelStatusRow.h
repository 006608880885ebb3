#pragma once
#include <QString>
#include <QWidget>

class QPainter;

// A key on the left, its value on the right in accent when healthy and red
// when not, cut in the middle when it does not fit.
class IntelStatusRow final : public QWidget
{
    Q_OBJECT
public:
    IntelStatusRow(const QString &key, const QString &value, bool ok, QWidget *parent = nullptr);
    void set(const QString &value, bool ok);
    QString value() const { return m_value; }
    bool ok() const { return m_ok; }
    // The value as it fits beside the key in `width`.
    static QString fitted(const QString &key, const QString &value, double width);
    static void paint(QPainter &p, const QRectF &r, const QString &key, const QString &value, bool ok);
    QSize sizeHint() const override { return QSize(200, 14); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_key;
    QString m_value;
    bool m_ok;
};
