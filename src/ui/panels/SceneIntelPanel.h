#pragma once
#include "intel/SceneLabel.h"
#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QVector>
#include <QWidget>
#include <optional>

class IntelEngine;
class SectionHeader;

// The on-device intelligence block of the system tab: health of the language
// model and of the sensitive-content check, people, animals, scene labels
// and the last report, under a header with the last sweep's time.
class SceneIntelPanel final : public QWidget
{
    Q_OBJECT
public:
    struct State
    {
        std::optional<QDateTime> lastScan;
        QString aiCoreStatus;
        QString nsfwStatus;
        bool humanPresent = false;
        int humanCount = 0;
        QStringList animals;
        QVector<SceneLabel> labels;
        std::optional<QString> aiReport;
    };
    // What the engine publishes today.
    static State read(const IntelEngine &intel);

    explicit SceneIntelPanel(IntelEngine *intel, QWidget *parent = nullptr);
    void setState(const State &state);
    const State &state() const { return m_state; }
    QString headerTrailing() const;

    // Lines of the block, top to bottom, as (left, right) texts; a rule is ("—", "").
    QList<QPair<QString, QString>> lines() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void reread();
    double reportHeight(double width) const;
    double blockHeight(double width) const;

    QPointer<IntelEngine> m_intel;
    State m_state;
    SectionHeader *m_header;
};
