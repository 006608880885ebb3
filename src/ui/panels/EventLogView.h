#pragma once
#include <QPointer>
#include <QWidget>

class DeviceManager;

// The system log in the system tab, newest first, painted whole: each line's
// age at its top left and its text wrapped beside it in the level's colour.
class EventLogView final : public QWidget
{
    Q_OBJECT
public:
    explicit EventLogView(DeviceManager *manager, QWidget *parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    static constexpr double pad = 12, spacing = 6, stampW = 84, gap = 8;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QPointer<DeviceManager> m_manager;
};
