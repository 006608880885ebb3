#pragma once
#include <QPointer>
#include <QWidget>

class CameraFeed;
class DeviceManager;
class QLineEdit;
class RootView;

// The layer over the whole console that gives one camera the operator's own
// name: a dimmed backdrop and a small card with the camera's code, one field
// and CANCEL / SAVE. Either way out clears the controller's renaming feed.
class RenameLayer final : public QWidget
{
    Q_OBJECT
public:
    RenameLayer(DeviceManager *manager, CameraFeed *feed, QWidget *parent = nullptr);

    // Has the root lay the layer over the console while a feed is being
    // renamed; Escape and Return are bound in the rename key layer, also
    // while the field has focus.
    static void mount(RootView &root);

    QLineEdit *field() const { return m_field; }
    QRectF cardRect() const;
    QRectF cancelRect() const;
    QRectF saveRect() const;

    // Hands the text as typed to the controller, which trims it; then closes.
    void save();
    // Closes without touching the camera.
    void cancel();

    static constexpr qreal cardWidth = 440;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void relayout();
    qreal cardHeight() const;

    QPointer<DeviceManager> manager;
    QPointer<CameraFeed> feed;
    QLineEdit *m_field;
    enum class Press { none, backdrop, cancel, save } m_press = Press::none;
};
