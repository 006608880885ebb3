#pragma once
#include "ui/kit/Tween.h"
#include <QUuid>
#include <QPointer>
#include <QWidget>

class DeviceManager;
class FlatButton;
class MissionStore;
class QLabel;
class QTimer;
class QVariantAnimation;
class QVBoxLayout;
class Ticker;

// The rail's mission card: the active mission, its tally or clock with a
// reset, the cloud warning when the on-device analyst cannot drive the
// readout, the three newest matches, and EDIT for the editor.
class MissionCard final : public QWidget
{
    Q_OBJECT
public:
    MissionCard(MissionStore *mission, DeviceManager *manager, QWidget *parent = nullptr);

    enum class Readout { clock, tally, continuous };
    Readout readout() const;
    bool cloudWarningShown() const;
    QString figure() const;
    // The figure as painted now, which counts up to figure().
    QString shownFigure() const;
    QString stateLine() const;
    QStringList matchLines() const;
    bool clockTicking() const;
    // How much of the recent-matches column shows now, 0 to 1: it fades in
    // when the first match comes and out when the matches are cleared.
    double matchesShown() const;
    // How much recent-match row `index` shows within the column (a match
    // that arrives while the column is up fades in on its own).
    double matchRowShown(int index) const;

    FlatButton *editButton() const { return m_edit; }
    FlatButton *cloudButton() const { return m_cloud; }
    FlatButton *resetButton() const { return m_reset; }

    static QString stamp(const QDateTime &at);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void rebuild();
    void refreshReadout();
    void refreshMatches();
    void showCount(qint64 count);
    void applyMatchFades();

    QPointer<MissionStore> mission;
    QPointer<DeviceManager> manager;
    QLabel *m_icon;
    QLabel *m_title;
    FlatButton *m_edit;
    FlatButton *m_cloud;
    QWidget *m_readoutRow;
    QLabel *m_figure;
    QLabel *m_label;
    QLabel *m_state;
    QWidget *m_dot;
    FlatButton *m_reset;
    QWidget *m_watching;
    QWidget *m_matches;
    QVBoxLayout *m_matchRows;
    QTimer *m_second;
    QPointer<QVariantAnimation> m_countAnim;
    qint64 m_countTarget = 0;
    QList<QUuid> m_matchIDs;
    Tween m_matchesIn;
    struct RowFade
    {
        QPointer<QWidget> row;
        Tween shown;
    };
    QList<RowFade> m_rowFades;
    Ticker *m_matchTicker;
};
