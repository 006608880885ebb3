#pragma once
#include "ui/wall/SourceDropdownModel.h"
#include <QPointer>
#include <QWidget>

class DeviceManager;

// The open list of sources: a title, the all-cameras row, a rule and a row
// per camera, recomputed from the controller whenever it changes.
class SourceList final : public QWidget
{
    Q_OBJECT
public:
    explicit SourceList(DeviceManager *manager, QWidget *parent = nullptr);

    QList<SourceRow> rows() const;
    // A row's rectangle in this widget; the rule sits after row 0.
    QRectF rowRect(int index) const;
    QSize sizeHint() const override;

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    int rowAt(QPointF p) const;
    QPointer<DeviceManager> manager;
    int hover = -1;
};
