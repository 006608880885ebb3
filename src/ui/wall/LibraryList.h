#pragma once
#include "ui/wall/LibraryDropdownModel.h"
#include <QWidget>

// The open list of library sections, with the counts taken at the click
// that opened it.
class LibraryList final : public QWidget
{
    Q_OBJECT
public:
    LibraryList(const QList<LibraryRow> &rows, QWidget *parent = nullptr);

    const QList<LibraryRow> &rows() const { return m_rows; }
    QRectF rowRect(int index) const;
    QSize sizeHint() const override;

signals:
    void chosen(DeviceManager::LibraryKind kind);
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int rowAt(QPointF p) const;
    QList<LibraryRow> m_rows;
    int hover = -1;
};
