#pragma once
#include <QPointer>
#include <QWidget>

class MissionStore;
class QLabel;

// Today's cloud AI spend, amber once the daily cap is reached; the tooltip
// tells the calls made and the models in use.
class SpendReadout final : public QWidget
{
    Q_OBJECT
public:
    explicit SpendReadout(MissionStore *mission, QWidget *parent = nullptr);
    QString amount() const;
    QColor amountColour() const;

private:
    void refresh();

    QPointer<MissionStore> mission;
    QLabel *m_amount;
    QLabel *m_today;
};
