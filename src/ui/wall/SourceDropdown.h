#pragma once
#include "ui/wall/SourceDropdownModel.h"
#include <QPointer>
#include <QWidget>

class DeviceManager;
class SourceList;

// The header's chip naming the cameras that drive live activity, events and
// the analyst; a click opens the list below it, where several cameras can be
// switched in one visit.
class SourceDropdown final : public QWidget
{
    Q_OBJECT
public:
    explicit SourceDropdown(DeviceManager *manager, QWidget *parent = nullptr);
    ~SourceDropdown() override;

    bool isOpen() const;
    void setOpen(bool open);
    // The open list, or null.
    SourceList *popover() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QPointer<DeviceManager> manager;
    QPointer<SourceList> list;
};
