#pragma once
#include "ui/kit/Tween.h"
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

class DeviceManager;
class Ticker;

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

    // How far the line at `index` (newest first) has come in, 0 to 1.
    double entrance(int index) const;

    static constexpr double pad = 12, spacing = 6, stampW = 84, gap = 8;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void logChanged();

    QPointer<DeviceManager> m_manager;
    // Lines that arrived while the log was open, coming down from above.
    QHash<QUuid, Tween> m_entering;
    QSet<QUuid> m_known;
    Ticker *m_ticker;
};
