#pragma once
#include <QPointer>
#include <QWidget>

class DeviceManager;
class FlatButton;
class MissionStore;
class QLabel;
class QTimer;
class QVariantAnimation;
class QVBoxLayout;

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
    qsizetype m_eventCount = 0;
};
