#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>

class CameraFeed;

// One camera's full readout in the system tab, painted whole: code badge,
// name, status, figures, brightness meter, motion and sound sparklines.
class TelemetryRow final : public QWidget
{
    Q_OBJECT
public:
    TelemetryRow(CameraFeed *feed, bool isPrimary, std::function<void()> onRemove = {}, QWidget *parent = nullptr);

    CameraFeed *feed() const { return m_feed; }
    bool isPrimary() const { return m_primary; }
    void setPrimary(bool on);
    bool hasRemove() const { return bool(m_onRemove); }
    bool hoverRemove() const { return m_hoverRemove; }
    // The remove control's square, when there is one.
    QRectF removeRect() const;
    QString removeHelp() const;

    static constexpr double lineTitle = 14, lineFigures = 12, lineMeter = 4, lineSpark = 16;
    static int heightFor(bool hasAudio);
    QSize sizeHint() const override;

signals:
    // A click outside the remove control.
    void tapped();

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void leaveEvent(QEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    bool event(QEvent *) override;

private:
    void refresh();

    QPointer<CameraFeed> m_feed;
    bool m_primary;
    std::function<void()> m_onRemove;
    bool m_hoverRemove = false;
};
