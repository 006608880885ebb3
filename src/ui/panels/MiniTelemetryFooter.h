#pragma once
#include "ui/kit/Tween.h"
#include <QPointer>
#include <QWidget>
#include <optional>

class CameraFeed;
class DeviceManager;
class Ticker;

// The compact camera list under the activity deck: a header that counts the
// cameras and, while the analyst runs in the cloud, shows today's spend; open,
// one painted line per camera with its readouts and its hide and remove
// controls; closed, one status dot per camera. Whether it is open is kept
// under "footerExpanded".
class MiniTelemetryFooter final : public QWidget
{
    Q_OBJECT
public:
    inline static const QString expandedKey = QStringLiteral("footerExpanded");

    explicit MiniTelemetryFooter(DeviceManager *manager, QWidget *parent = nullptr);
    ~MiniTelemetryFooter() override;

    bool expanded() const { return m_expanded; }
    void toggle();

    // Where the parts of the footer sit at the final (settled) height.
    QRectF headerRect() const;
    QRectF lineRect(int index) const;
    QRectF hideRect(int index) const;
    QRectF removeRect(int index) const;
    // The camera line under a point, if any.
    std::optional<int> lineAt(QPointF pos) const;
    // Actions of one line, as its clicks and menu call them.
    void tapLine(CameraFeed *feed);
    int targetHeight() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void leaveEvent(QEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void contextMenuEvent(QContextMenuEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    bool event(QEvent *) override;

private:
    void rewire();
    // Puts the spend readout at the header's trailing side, before the
    // collapsed footer's dots; whatever moves those moves it.
    void place();
    double dotsWidth() const;

    QPointer<DeviceManager> m_manager;
    bool m_expanded = true;
    Tween m_height;
    Ticker *m_ticker;
    QWidget *m_spend = nullptr;
    std::optional<int> m_hoverRemove;
    QList<QMetaObject::Connection> m_feedLinks;
};
