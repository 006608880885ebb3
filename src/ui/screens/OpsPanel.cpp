/*
 * Shows the settings of the operations engine and the sound kit, and writes each control straight
 * back to them. A click calls a setter, and the change signals lead either to rebuild, which
 * recreates the conditional rows, or to refresh, which updates the fixed labels, slider and
 * timelapse button in place. Rebuilds caused by signals wait for the event loop, because they
 * discard the very switch whose click may still be running. Engine and sound kit are held through
 * QPointer, so the handlers check them or belong to rows made while they existed.
 */
#include "ui/screens/OpsPanel.h"
#include "core/DeviceManager.h"
#include "ops/OpsEngine.h"
#include "ops/SoundKit.h"
#include "ui/kit/AnimationClock.h"
#include "ui/kit/FlatButton.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Ticker.h"
#include "ui/kit/Tween.h"
#include "ui/screens/SheetParts.h"
#include "ui/screens/SheetTexts.h"
#include "ui/wall/SectionHeader.h"
#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QTimer>

using namespace SheetParts;

namespace {

// Blends each channel linearly, alpha included: 0.2 and 0.6 at t = 0.25 give 0.3. The clamp holds
// an overshooting animation at the nearer colour, since fromRgbF needs channels from 0 to 1.
QColor mix(const QColor &a, const QColor &b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

// A switch row: the title and an ON/OFF pill, the whole row clickable; the
// flip eases in on a quick spring.
class OpsSwitch final : public QAbstractButton
{
public:
    // The ticker's callback reports true while the level is still moving, which ties the
    // repainting to the length of the flip.
    OpsSwitch(const QString &title, bool on, QWidget *parent = nullptr)
        : QAbstractButton(parent), ticker(this, [this](double now) { return !level.settled(now); })
    {
        setText(title);
        setCheckable(true);
        // Set before toggled is connected, so a switch that is created ON appears settled and does
        // not animate.
        setChecked(on);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        level.set(on ? 1 : 0);
        connect(this, &QAbstractButton::toggled, this, [this](bool v) {
            // Aims the level at its new end, 0 for OFF and 1 for ON; paintEvent turns the level
            // into colours.
            level.animate(v ? 1 : 0, Animation::spring(0.3, 0.7), AnimationClock::shared().now());
            ticker.start();
        });
    }
    QSize sizeHint() const override { return QSize(200, 18); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Read at paint time from the same clock that started the animation, so a late frame shows
        // the right stage.
        const double t = level.value(AnimationClock::shared().now());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFont font = Theme::mono(9, QFont::Bold);
        p.setFont(font);
        p.setPen(mix(Theme::dim, Theme::accent, t));
        p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, text());
        // The word follows the checked state at once, while the colours follow the level.
        const QString pill = isChecked() ? QStringLiteral("ON") : QStringLiteral("OFF");
        const QFontMetricsF fm(font);
        // The pill is flush with the right edge: a word 20 wide in a row of 200 starts its box at
        // 200 - 20 - 14 = 166 and makes it 34 wide, with 7 on either side of the word.
        const QRectF box(width() - fm.horizontalAdvance(pill) - 14, (height() - fm.height() - 4) / 2,
                         fm.horizontalAdvance(pill) + 14, fm.height() + 4);
        p.fillRect(box, mix(Theme::inset, Theme::accent, t));
        p.setPen(mix(Theme::dim, Qt::black, t));
        p.drawText(box, Qt::AlignCenter, pill);
    }

private:
    // Declared before the ticker, so it is built first and destroyed last, and the ticker's
    // callback does not outlive the level it reads.
    Tween level;
    Ticker ticker;
};

} // namespace

OpsPanel::OpsPanel(OpsEngine *engine, SoundKit *sounds, QWidget *parent)
    : QWidget(parent), ops(engine), sfx(sounds)
{
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(1);
    col->addWidget(new SectionHeader(QStringLiteral("OPS DECK · INSANE MODE")));
    QWidget *card = panel();
    auto *outer = new QVBoxLayout(card);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->setSpacing(9);
    col->addWidget(card);

    auto *occupancy = new QHBoxLayout;
    occupancy->addWidget(label(QStringLiteral("OCCUPANCY"), Theme::mono(9, QFont::Bold), Theme::dim));
    occupancy->addStretch(1);
    m_people = label(QString(), Theme::mono(9, QFont::Bold), Theme::accent);
    occupancy->addWidget(m_people);
    outer->addLayout(occupancy);

    // The switch rows come and go with their conditions; the timelapse
    // block and the buttons below them stay, so a slider drag is never cut.
    deck = new QVBoxLayout;
    deck->setSpacing(9);
    outer->addLayout(deck);

    auto *lapse = new QVBoxLayout;
    lapse->setSpacing(4);
    auto *readout = new QHBoxLayout;
    readout->addWidget(label(QStringLiteral("TIMELAPSE LENGTH"), Theme::mono(8, QFont::Bold), Theme::dim));
    readout->addStretch(1);
    m_lapse = label(QString(), Theme::mono(8, QFont::Bold), Theme::accent);
    readout->addWidget(m_lapse);
    lapse->addLayout(readout);
    m_slider = new QSlider(Qt::Horizontal);
    m_slider->setObjectName(QStringLiteral("timelapseLength"));
    m_slider->setRange(1, 24); // 5 to 120 seconds in steps of 5
    m_slider->setPageStep(1);
    m_slider->setFocusPolicy(Qt::NoFocus);
    m_slider->setFixedHeight(14);
    m_slider->setStyleSheet(QStringLiteral("QSlider::groove:horizontal { height: 3px; background: %1; }"
                                           "QSlider::sub-page:horizontal { background: %2; }"
                                           "QSlider::handle:horizontal { width: 10px; margin: -4px 0; background: %2; border-radius: 5px; }")
                                .arg(css(Theme::inset), css(Theme::accent)));
    // Connected after setRange, which lifts the slider from its default 0 to 1; connected earlier,
    // that step would write 5 seconds to the engine. Position 6 stands for 30 seconds.
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) {
        if (ops)
            ops->setTimelapseSeconds(v * 5.0);
    });
    lapse->addWidget(m_slider);
    outer->addLayout(lapse);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    // Captures the layout pointer by value; the equal stretch lets the three buttons share the
    // width of the card.
    auto opsButton = [buttons](const QString &title, const QColor &fg, const QColor &fill) {
        auto *b = new FlatButton(title, look(Theme::mono(9, QFont::Bold), fg, fill, Theme::line, 0, 7));
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        buttons->addWidget(b, 1);
        return b;
    };
    m_panic = opsButton(QStringLiteral("⚠ PANIC"), Qt::white, Theme::red);
    m_timelapse = opsButton(QStringLiteral("TIMELAPSE"), Theme::accent, at(Theme::accent, 0.14));
    m_digest = opsButton(QStringLiteral("DIGEST"), Theme::accent, at(Theme::accent, 0.14));
    connect(m_panic, &QAbstractButton::clicked, this, &OpsPanel::panic);
    connect(m_timelapse, &QAbstractButton::clicked, this, [this] {
        if (ops)
            ops->exportTimelapse();
    });
    connect(m_digest, &QAbstractButton::clicked, this, [this] {
        if (ops)
            ops->runDigest();
    });
    outer->addLayout(buttons);

    // Rows come and go with the switches; rebuilt after the click has been handled.
    auto later = [this] { QTimer::singleShot(0, this, &OpsPanel::rebuild); };
    // These settings decide which rows exist or what a row shows when it is created, so they need
    // a rebuild. The signals must share one signature to fit in a single braced list.
    for (auto signal : {&OpsEngine::voiceAlertsChanged, &OpsEngine::autoClipsChanged, &OpsEngine::voiceMutedChanged,
                        &OpsEngine::loiterEnabledChanged, &OpsEngine::noiseEnabledChanged,
                        &OpsEngine::scheduleEnabledChanged, &OpsEngine::ocrEnabledChanged,
                        &OpsEngine::detectedTextChanged})
        connect(engine, signal, this, later);
    if (sounds)
        for (auto signal : {&SoundKit::sfxEnabledChanged, &SoundKit::bootSoundEnabledChanged})
            connect(sounds, signal, this, later);
    // These values appear in widgets that stay for the panel's lifetime, so refresh can run
    // directly inside the signal.
    for (auto signal : {&OpsEngine::currentPeopleChanged, &OpsEngine::peakPeopleChanged,
                        &OpsEngine::timelapseSecondsChanged, &OpsEngine::timelapseBusyChanged})
        connect(engine, signal, this, &OpsPanel::refresh);
    // The timelapse line includes a frame count, which is read again whenever the snapshots
    // change.
    if (engine->manager)
        connect(engine->manager, &DeviceManager::snapshotsChanged, this, &OpsPanel::refresh);
    // The first fill runs directly, since no click is in progress and the panel should not start
    // empty.
    rebuild();
    refresh();
}

void OpsPanel::panic()
{
    if (ops)
        ops->panic();
}

QString OpsPanel::timelapseText() const
{
    return m_lapse->text();
}

// Copies the engine's present values into the fixed widgets; once the engine is gone, the last
// texts stay.
void OpsPanel::refresh()
{
    if (!ops)
        return;
    m_people->setText(SheetTexts::occupancy(ops->currentPeople(), ops->peakPeople()));
    const SheetTexts::Line line = SheetTexts::timelapse(ops->timelapseFrameCount(), ops->timelapseSeconds());
    m_lapse->setText(line.text);
    recolour(m_lapse, line.colour);
    // Without the blocker, setValue would run the slider's handler and write the rounded value
    // back: 32 seconds would turn into 30 in the engine.
    const QSignalBlocker quiet(m_slider);
    // Rounds to the nearest step, 32 / 5 = 6.4 to position 6; the slider itself holds results
    // outside its range at 1 or 24.
    m_slider->setValue(int(std::lround(ops->timelapseSeconds() / 5)));
    m_timelapse->setText(ops->timelapseBusy() ? QStringLiteral("RENDERING…") : QStringLiteral("TIMELAPSE"));
}

// Empties the deck and builds it again from current settings. Row order here is the order on
// screen and in rows().
void OpsPanel::rebuild()
{
    // takeAt hands over the layout item but not its widget, so both are disposed of separately.
    // The widget remains a child of the card until deleteLater takes effect: hiding removes it
    // from view at once, and the "gone" mark lets control() pass over it.
    while (QLayoutItem *item = deck->takeAt(0)) {
        auto drop = [](QWidget *w) {
            w->setProperty("gone", true);
            w->hide();
            w->deleteLater();
        };
        if (item->widget())
            drop(item->widget());
        else if (item->layout()) {
            // The chips sit in a nested layout, and deleting a layout leaves its widgets alive, so
            // they are dropped one by one first.
            while (QLayoutItem *inner = item->layout()->takeAt(0)) {
                if (inner->widget())
                    drop(inner->widget());
                delete inner;
            }
        }
        // For the chip row this item is the nested layout itself, by now empty.
        delete item;
    }
    // With the engine gone the deck stays empty.
    if (!ops)
        return;
    auto addSwitch = [this](const QString &title, bool on, std::function<void(bool)> write) {
        auto *s = new OpsSwitch(title, on);
        // The title doubles as the object name by which control() finds the row.
        s->setObjectName(title);
        // Connected after the switch has its initial state, so building a row does not write the
        // setting back.
        connect(s, &QAbstractButton::toggled, this, [write](bool v) { write(v); });
        deck->addWidget(s);
    };
    addSwitch(QStringLiteral("VOICE ALERTS"), ops->voiceAlerts(), [this](bool v) { ops->setVoiceAlerts(v); });
    if (ops->voiceAlerts()) {
        auto *chips = new QHBoxLayout;
        chips->setSpacing(4);
        for (OpsEngine::VoiceCategory c : {OpsEngine::VoiceCategory::motion, OpsEngine::VoiceCategory::noise,
                                           OpsEngine::VoiceCategory::loiter, OpsEngine::VoiceCategory::ai,
                                           OpsEngine::VoiceCategory::system}) {
            // The chip's colours are fixed at creation; a changed category shows after the next
            // rebuild.
            const bool on = ops->voiceOn(c);
            auto *chip = new FlatButton(OpsEngine::categoryText(c),
                                        look(Theme::mono(8, QFont::Bold), on ? QColor(Qt::black) : Theme::dim,
                                             on ? Theme::accent : at(Theme::accent, 0.1), Qt::transparent, 5, 3));
            chip->setObjectName(OpsEngine::categoryText(c));
            // The category is captured by value because the loop variable is gone when the click
            // arrives.
            connect(chip, &QAbstractButton::clicked, this, [this, c] { ops->toggleVoice(c); });
            chips->addWidget(chip);
        }
        chips->addStretch(1);
        deck->addLayout(chips);
    }
    if (sfx) {
        addSwitch(QStringLiteral("SOUND EFFECTS (STINGERS)"), sfx->sfxEnabled(), [this](bool v) { sfx->setSfxEnabled(v); });
        // The startup sound depends on sound effects, so its row exists just while those are on.
        if (sfx->sfxEnabled())
            addSwitch(QStringLiteral("STARTUP SOUND"), sfx->bootSoundEnabled(),
                      [this](bool v) { sfx->setBootSoundEnabled(v); });
    }
    addSwitch(QStringLiteral("AUTO-CLIP ON MOTION"), ops->autoClips(), [this](bool v) { ops->setAutoClips(v); });
    addSwitch(QStringLiteral("LOITERING DETECT"), ops->loiterEnabled(), [this](bool v) { ops->setLoiterEnabled(v); });
    addSwitch(QStringLiteral("LOUD-NOISE DETECT"), ops->noiseEnabled(), [this](bool v) { ops->setNoiseEnabled(v); });
    addSwitch(QStringLiteral("SCENE OCR (READ TEXT)"), ops->ocrEnabled(), [this](bool v) { ops->setOcrEnabled(v); });
    addSwitch(QStringLiteral("AUTO-ARM SCHEDULE"), ops->scheduleEnabled(), [this](bool v) { ops->setScheduleEnabled(v); });
    if (ops->scheduleEnabled()) {
        QLabel *window = label(SheetTexts::schedule(ops->armStart(), ops->armEnd()), Theme::mono(8), Theme::dim);
        window->setObjectName(QStringLiteral("schedule"));
        deck->addWidget(window);
    }
    // Needs both the switch and some text; an empty result leaves no blank row behind.
    if (ops->ocrEnabled() && !ops->detectedText().isEmpty()) {
        QLabel *read = label(SheetTexts::readText(ops->detectedText()), Theme::mono(8, QFont::Bold), Theme::amber, true);
        read->setObjectName(QStringLiteral("readText"));
        // Limits the row to two lines: with a line spacing of 11 it is at most 22 pixels high,
        // however much text was read.
        read->setMaximumHeight(QFontMetrics(read->font()).lineSpacing() * 2);
        deck->addWidget(read);
    }
    showAll(deck);
}

// During a rebuild an old and a new row can share a name until the old one is deleted, hence the
// check. Null means that no such row exists now, for example a chip while voice alerts are off.
QAbstractButton *OpsPanel::control(const QString &title) const
{
    for (QAbstractButton *b : findChildren<QAbstractButton *>(title))
        if (!b->property("gone").toBool())
            return b;
    return nullptr;
}

// Lists the deck from top to bottom. A nested layout has no widget, so both casts give null and
// the whole chip row becomes the single entry "chips".
QStringList OpsPanel::rows() const
{
    QStringList out;
    for (int i = 0; i < deck->count(); ++i) {
        QLayoutItem *item = deck->itemAt(i);
        if (auto *b = qobject_cast<QAbstractButton *>(item->widget()))
            out << b->text();
        else if (auto *l = qobject_cast<QLabel *>(item->widget()))
            out << l->text();
        else if (item->layout())
            out << QStringLiteral("chips");
    }
    return out;
}
