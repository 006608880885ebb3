#pragma once
#include "core/DeviceManager.h"
#include "intel/CloudAnalyst.h"
#include "ui/kit/Tween.h"
#include "ui/panels/ActivityDeckModel.h"
#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <optional>

class QLineEdit;
class QPainter;
class Ticker;

// The running account of the day: the analyst's read card, which scrolls
// away, then the filter tabs and search field pinned at the top while the
// narrated lines scroll under them. Rows are painted from the deck model;
// there is no widget per line.
class ActivityFeedView final : public QAbstractScrollArea
{
    Q_OBJECT
public:
    // The analyst's read as the card shows it.
    struct Read : CloudAnalyst::SceneRead
    {
        // Its camera sends nothing now: the read is of what it last sent.
        bool notLive = false;
    };
    // The card names no camera, so it is read as the picture in front of
    // the operator: the primary camera's newest read, none before its first.
    static Read read(const CloudAnalyst &analyst, const DeviceManager *manager);
    // What the card says in place of presenting a read as current: "NOT
    // LIVE" and how old the read is; nothing while its camera is live.
    static std::optional<QString> notLiveText(const Read &read, const QDateTime &now);

    ActivityFeedView(DeviceManager *manager, CloudAnalyst *analyst, QWidget *parent = nullptr);
    ~ActivityFeedView() override;

    void setRead(const Read &read);
    const Read &currentRead() const { return m_read; }
    QString searchQuery() const { return m_query; }
    void setSearchQuery(const QString &text);
    QLineEdit *searchField() const { return m_search; }
    const ActivityDeckModel &model() const { return m_model; }

    // How much of the read card shows, 0 to 1: it fades in when a read
    // arrives and out when the read is gone.
    double cardShown() const;

    // Geometry in the viewport at the current scroll position.
    double cardHeight() const;
    static constexpr double tabsH = 32, searchH = 38;
    static double headerHeight() { return tabsH + 1 + searchH; }
    double headerTop() const;
    QRectF tabRect(int index) const;
    QRectF clearRect() const;
    // The viewport rectangle of a shown row.
    QRectF rowRect(int index) const;
    bool clearShown() const { return !m_query.isEmpty(); }
    // The underline's place, in tab widths from the left, as painted now.
    double underlineAt() const;
    // How far a shown row has come in, 0 to 1 (1 once settled).
    double entrance(int index) const;
    // A line the controller dropped while shown keeps fading out where it
    // stood: its opacity now, or nullopt once it is gone.
    std::optional<double> leaving(const QUuid &id) const;
    // Its viewport rectangle at the current scroll position.
    QRectF leavingRect(const QUuid &id) const;
    QString noticeText() const;

    void tapRow(int index);
    // Rebuilds rows from the controller now (the deck does it on every change).
    void refresh();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void scrollContentsBy(int dx, int dy) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    bool viewportEvent(QEvent *) override;

private:
    void relayout();
    void followPrimary();
    void placeHeader();
    void filterChanged();
    double reportHeight(const Read &r) const;
    // The read the card paints: the current one, or the one fading out.
    const Read &cardRead() const { return m_read.report ? m_read : m_leaving; }
    double contentTop() const;
    void paintRow(QPainter &p, const ActivityEntry &e, const QRectF &r, double textHeight, const QDateTime &now) const;

    QPointer<DeviceManager> m_manager;
    QPointer<CloudAnalyst> m_analyst;
    ActivityDeckModel m_model;
    Read m_read;
    Read m_leaving;
    QString m_query;
    QLineEdit *m_search;
    Tween m_underline;
    Tween m_cardIn{1};
    // Lines that arrived since the deck was built, sliding in from the top.
    QHash<QUuid, Tween> m_entering;
    QSet<QUuid> m_known;
    struct Gone
    {
        ActivityEntry entry;
        ActivityDeckModel::Row row; // its top relative to the remaining list's end when trailing
        bool trailing = false;
        Tween shown{1};
    };
    QHash<QUuid, Gone> m_gone;
    bool m_built = false;
    Ticker *m_ticker;
    QMetaObject::Connection m_primaryStatus;
};
