#pragma once
#include "ui/wall/LibraryDropdownModel.h"
#include <QPointer>
#include <QWidget>

class DeviceManager;
class LibraryList;

// The header's LIBRARY chip: a click counts the three sections afresh and
// opens (or closes) the list of them; a row shows its section in the file
// browser and closes the list.
class LibraryDropdown final : public QWidget
{
    Q_OBJECT
public:
    explicit LibraryDropdown(DeviceManager *manager, QWidget *parent = nullptr);
    ~LibraryDropdown() override;

    bool isOpen() const;
    // What a click on the chip does: count, then open or close.
    void click();
    LibraryList *popover() const;
    const LibraryCounts &counts() const { return m_counts; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The folder and chevron without the word, for a short header bar.
    static int compactWidth();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void setOpen(bool open);
    QPointer<DeviceManager> manager;
    QPointer<LibraryList> list;
    LibraryCounts m_counts;
};
