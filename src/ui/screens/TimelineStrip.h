#pragma once
#include "ui/screens/TimelineModel.h"
#include <QPointer>
#include <QWidget>
#include <optional>

class DeviceManager;
class FlatButton;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QStackedWidget;
class RootView;
class TimelineRow;
class WheelScrollView;

// The strip under the camera wall: every saved frame and clip as a row of
// tiles, newest first, narrowed by kind and camera, with SAVE A FRAME.
class TimelineStrip final : public QWidget
{
    Q_OBJECT
public:
    explicit TimelineStrip(DeviceManager *manager, QWidget *parent = nullptr);

    // Builds the strip into the root's lower pane and binds its key.
    static void mount(RootView &root);

    TimelineItem::Kind kind() const { return m_kind; }
    std::optional<QString> camera() const { return m_camera; }
    void setKind(TimelineItem::Kind kind);
    // Choosing the camera already chosen clears the filter.
    void chooseCamera(const std::optional<QString> &code);

    // SAVE A FRAME.
    void saveFrame();

    TimelineRow *row() const { return m_row; }
    WheelScrollView *scroller() const { return m_scroll; }
    QString countText() const;
    QString emptyText() const;
    QString captionText() const;
    bool showsEmptyText() const;
    // The chip labels in the filter bar, in order.
    QStringList chipLabels() const;
    // Where the filter bar's chips and divider sit, in the strip's
    // coordinates, in order; and whether the bar has to scroll to show them.
    QList<QRect> chipRects() const;
    bool chipsScroll() const;

    QSize minimumSizeHint() const override { return {480, 118}; }
    QSize sizeHint() const override { return {1200, 128}; }

private:
    void rebuild(bool animated = true);
    void rebuildChips();

    QPointer<DeviceManager> m_manager;
    TimelineItem::Kind m_kind = TimelineItem::Kind::all;
    std::optional<QString> m_camera;
    QStringList m_codes;
    QStringList m_chipCodes;
    qsizetype m_allCount = 0;

    QLabel *m_count;
    QScrollArea *m_bar;
    QWidget *m_chipBox;
    QHBoxLayout *m_chips;
    QStackedWidget *m_body;
    WheelScrollView *m_scroll;
    TimelineRow *m_row;
    QLabel *m_empty;
    FlatButton *m_save;
    QLabel *m_caption;
};
