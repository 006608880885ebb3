#pragma once
#include "ui/wall/FeedCard.h"
#include <QHash>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>
#include <optional>

class DeviceManager;
class NoSignalView;

// The wall of camera tiles: a grid of equal tiles that scrolls when its rows
// do not fit, or a spotlight of the primary camera over a resizable strip of
// the others, or the no-signal view.
class FeedStage final : public QWidget
{
    Q_OBJECT
public:
    explicit FeedStage(DeviceManager *manager, QWidget *parent = nullptr);

    enum class Mode { grid, spotlight, noSignal };
    Mode mode() const { return m_mode; }
    // The tile of a camera in the current layout (the spotlight's primary
    // tile or a strip tile in spotlight mode); null when it has none.
    FeedCard *cardFor(const QString &id) const;
    QList<FeedCard *> cards() const;
    QScrollArea *gridScroll() const { return m_scroll; }
    NoSignalView *noSignal() const { return m_noSignal; }
    QWidget *handle() const { return m_handle; }
    double stripFraction() const { return m_fraction; }
    void setStripFraction(double fraction);
    bool flashShown() const;

    static inline const QString stripFractionKey = QStringLiteral("spotlightStripFraction");

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend class StripHandle;
    void rebuild();
    void layoutGrid(const class Animation *motion);
    void layoutSpotlight(const class Animation *motion);
    FeedCard *makeCard(CameraFeed *feed, QWidget *parent, bool spotlightStrip);
    void place(FeedCard *card, const QRect &target, const class Animation *motion);
    void fadeFrom(const QPixmap &before, const QRect &area);
    void primaryChanged();
    void gridModeChanged();
    void feedsChanged();
    void retire(const QList<FeedCard *> &cards);

    QPointer<DeviceManager> m_manager;
    Mode m_mode = Mode::noSignal;
    double m_fraction;
    std::optional<double> m_dragBase;

    QScrollArea *m_scroll = nullptr;
    QWidget *m_gridBody = nullptr;
    QHash<QString, FeedCard *> m_gridCards;
    FeedCard *m_primaryCard = nullptr;
    QHash<QString, FeedCard *> m_stripCards;
    QWidget *m_handle = nullptr;
    QWidget *m_flash = nullptr;
    NoSignalView *m_noSignal = nullptr;
    std::optional<QString> m_shownPrimary;
};
