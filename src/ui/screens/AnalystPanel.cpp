#include "ui/screens/AnalystPanel.h"
#include "ui/kit/PlainText.h"
#include "ui/panels/IntelStatusRow.h"
#include "core/DeviceManager.h"
#include "intel/CloudAnalyst.h"
#include "links/CloudRelay.h"
#include "links/Uplink.h"
#include "links/WhatsAppRelay.h"
#include "platform/Places.h"
#include "platform/Platform.h"
#include "platform/SmallFile.h"
#include "ui/kit/FlatButton.h"
#include "ui/kit/Format.h"
#include "ui/kit/Theme.h"
#include "ui/screens/SheetParts.h"
#include "ui/shell/OpenRouterKey.h"
#include "ui/wall/MeterBar.h"
#include "ui/wall/SectionHeader.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

using namespace SheetParts;

AnalystPanel::AnalystPanel(CloudAnalyst *cloud, DeviceManager *owner, QWidget *parent)
    : QWidget(parent), analyst(cloud), manager(owner)
{
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(1);
    m_header = new SectionHeader(QStringLiteral("AI ANALYST"));
    col->addWidget(m_header);
    QWidget *body = panel();
    card = new QVBoxLayout(body);
    card->setContentsMargins(12, 12, 12, 12);
    card->setSpacing(8);
    col->addWidget(body);

    auto later = [this] { QTimer::singleShot(0, this, &AnalystPanel::rebuild); };
    for (auto signal : {&CloudAnalyst::enabledChanged, &CloudAnalyst::busyChanged, &CloudAnalyst::reportChanged,
                        &CloudAnalyst::threatChanged, &CloudAnalyst::statusChanged, &CloudAnalyst::changesChanged,
                        &CloudAnalyst::tagsChanged, &CloudAnalyst::lastRunChanged, &CloudAnalyst::lastTriggerChanged,
                        &CloudAnalyst::lastTierChanged})
        connect(cloud, signal, this, later);
    connect(owner, &DeviceManager::aiModeChanged, this, later);
    if (Uplink *up = owner->uplink()) {
        connect(up, &Uplink::enabledChanged, this, later);
        connect(up, &Uplink::statusChanged, this, later);
    }
    rebuild();
}

SheetTexts::Privacy AnalystPanel::privacy(const DeviceManager &m)
{
    SheetTexts::Privacy p;
    p.cloudAnalyst = m.aiMode() == DeviceManager::AIMode::cloud;
    const Platform &platform = m.services();
    p.keyStored = platform.places && OpenRouterKey::present(*platform.places);
    if (const Uplink *up = m.uplink()) {
        p.uplink = up->enabled();
        p.uplinkStatus = up->status();
    }
    p.remoteView = m.relay() && m.relay()->enabled();
    p.phoneAlerts = m.whatsapp() && m.whatsapp()->enabled();
    // A stored voice key sends the spoken lines to the cloud voice.
    if (platform.places)
        if (const auto bytes = readSmallFile(platform.places->configFile(QStringLiteral("elevenlabs.key")), 4096))
            p.cloudVoice = !QString::fromUtf8(*bytes).trimmed().isEmpty();
    return p;
}

SheetTexts::Row AnalystPanel::privacyRow() const
{
    return SheetTexts::privacyRow(privacy(*manager));
}

QString AnalystPanel::stampText() const
{
    return m_header->trailingText();
}

void AnalystPanel::analyse()
{
    if (!analyst || !manager || !analyst->enabled() || analyst->busy())
        return;
    manager->requestAnalysis(QStringLiteral("OPERATOR"), nullptr, true, true);
}

void AnalystPanel::rebuild()
{
    while (QLayoutItem *item = card->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    m_analyse = nullptr;
    if (!analyst || !manager)
        return;
    m_header->setTrailing(SheetTexts::stamp(analyst->busy(), analyst->lastRun()));

    // The same one-line rows as the scene panel's: a long value is cut in the middle.
    auto statusRow = [this](const SheetTexts::Row &r) {
        auto *row = new IntelStatusRow(r.key, r.value, r.ok);
        row->setObjectName(QStringLiteral("statusRow"));
        PlainText::setToolTip(row, r.value);
        card->addWidget(row);
    };
    statusRow(privacyRow());
    statusRow(SheetTexts::engineRow(manager->aiMode() == DeviceManager::AIMode::local, analyst->status()));
    if (!analyst->enabled()) {
        showAll(card);
        return;
    }

    const int threat = analyst->threat();
    const QColor tier = SheetTexts::tier(threat);
    auto *prow = new QWidget;
    auto *ph = new QHBoxLayout(prow);
    ph->setContentsMargins(0, 0, 0, 0);
    ph->addWidget(label(QStringLiteral("PRIORITY"), Theme::mono(9), Theme::dim));
    ph->addWidget(new MeterBar(threat / 10.0, tier), 1);
    QLabel *num = label(SheetTexts::priorityText(threat), Theme::mono(9, QFont::Bold), tier);
    num->setFixedWidth(32);
    num->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ph->addWidget(num);
    card->addWidget(prow);
    if (const std::optional<QString> report = analyst->report())
        card->addWidget(label(QStringLiteral("» ") + *report, Theme::mono(9, QFont::Bold), Theme::text, true));
    const QString change = SheetTexts::changeLine(analyst->changes());
    if (!change.isEmpty())
        card->addWidget(label(change, Theme::mono(9), Theme::amber, true));
    if (!analyst->tags().isEmpty()) {
        QLabel *tags = label(SheetTexts::tagLine(analyst->tags()), Theme::mono(8), Theme::dim, true);
        tags->setMaximumHeight(QFontMetrics(tags->font()).lineSpacing() * 2);
        card->addWidget(tags);
    }

    auto *trow = new QWidget;
    auto *th = new QHBoxLayout(trow);
    th->setContentsMargins(0, 0, 0, 0);
    th->setSpacing(8);
    QLabel *trigger = label(QStringLiteral("TRIGGER ") + analyst->lastTrigger() + QStringLiteral(" · ") + analyst->lastTier(),
                            Theme::mono(8), Theme::dim);
    trigger->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    th->addWidget(trigger, 1);
    const bool busy = analyst->busy();
    m_analyse = new FlatButton(busy ? QStringLiteral("WORKING…") : QStringLiteral("ANALYZE NOW [A]"),
                               look(Theme::mono(9, QFont::Bold), busy ? Theme::dim : QColor(Qt::black),
                                    busy ? at(Theme::accent, 0.15) : Theme::accent, Qt::transparent, 8, 4));
    m_analyse->setEnabled(!busy);
    connect(m_analyse, &QAbstractButton::clicked, this, &AnalystPanel::analyse);
    th->addWidget(m_analyse);
    card->addWidget(trow);
    showAll(card);
}
