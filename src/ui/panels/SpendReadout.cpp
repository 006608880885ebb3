/*
 * Shows the day's spend as a small amount beside the word "today", with details in the tooltip.
 * Changes in the spend meter or in the store's model settings all lead to one refresh, which
 * rewrites text, colour and tooltip together.
 */
#include "ui/panels/SpendReadout.h"
#include "intel/SpendMeter.h"
#include "missions/MissionStore.h"
#include "ui/kit/Theme.h"
#include "ui/screens/SheetParts.h"
#include "ui/screens/SheetTexts.h"
#include <QHBoxLayout>
#include <QLabel>

using namespace SheetParts;

// The store must not be null, since its meter is used right away. It may be destroyed before this
// widget, which the guarded pointer allows for.
SpendReadout::SpendReadout(MissionStore *store, QWidget *parent)
    : QWidget(parent), mission(store)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_amount = label(QString(), Theme::numeric(Theme::Size::micro, QFont::Medium), Theme::faint);
    m_today = label(QStringLiteral("today"), Theme::mono(Theme::Size::micro), at(Theme::faint, 0.75));
    row->addWidget(m_amount);
    row->addWidget(m_today);
    SpendMeter *spend = store->spend();
    for (auto signal : {&SpendMeter::todayUSDChanged, &SpendMeter::callsChanged, &SpendMeter::dailyCapUSDChanged})
        connect(spend, signal, this, &SpendReadout::refresh);
    for (auto signal : {&MissionStore::watcherModelChanged, &MissionStore::adjudicatorModelChanged,
                        &MissionStore::useAdjudicatorChanged})
        connect(store, signal, this, &SpendReadout::refresh);
    refresh();
}

QString SpendReadout::amount() const
{
    return m_amount->text();
}

QColor SpendReadout::amountColour() const
{
    // Worked out from the meter, not read back from the label; faint once the store is gone.
    return mission ? SheetTexts::spendColour(mission->spend()->overCap()) : Theme::faint;
}

void SpendReadout::refresh()
{
    if (!mission)
        return;
    SpendMeter *spend = mission->spend();
    m_amount->setText(spend->shortLabel());
    recolour(m_amount, SheetTexts::spendColour(spend->overCap()));
    // Tooltips accept rich text, so escaping keeps characters such as < from being read as markup.
    setToolTip(SheetTexts::spendTooltip(spend->calls(), mission->watcherModel(), mission->adjudicatorModel(),
                                        mission->useAdjudicator())
                   .toHtmlEscaped());
}
