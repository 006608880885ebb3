/*
 * Builds the card's widgets once in the constructor and afterwards only refills, shows or hides
 * them as the store and manager signal changes. rebuild() handles a change of mission or AI mode:
 * it picks one of three readouts, resets the figure and then calls refreshReadout() and
 * refreshMatches(). Those two also run alone when just the numbers or the events change. Two kinds
 * of motion are layered on top: showCount() animates a rising tally, and m_matchTicker drives the
 * fades of the match column and its new rows through applyMatchFades().
 */
#include "ui/panels/MissionCard.h"
#include "core/DeviceManager.h"
#include "missions/MissionStore.h"
#include "ui/kit/AnimationClock.h"
#include "ui/kit/MotionAnimation.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Ticker.h"
#include "ui/screens/SheetParts.h"
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <cmath>

using namespace SheetParts;

namespace {

// One line of text that ends in "…" when its row is too narrow for it.
class ElidedLine final : public QWidget
{
public:
    // Qt shows a tooltip that looks like markup as rich text, so the subject is escaped to appear
    // literally. The Ignored policy with a minimum width of 1 lets the row shrink below the text's
    // natural width, which is what makes eliding happen.
    ElidedLine(const QString &text, const QFont &font, const QColor &colour)
        : text(text), colour(colour)
    {
        setFont(font);
        setToolTip(text.toHtmlEscaped());
        setMinimumWidth(1);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text), fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(font());
        p.setPen(colour);
        // Elided against the current width on each paint, so a resize needs no stored state.
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   fontMetrics().elidedText(text, Qt::ElideRight, width()));
    }

private:
    QString text;
    QColor colour;
};

// A 5-point dot breathing between full and a low opacity, read off the
// shared animation clock so every dot on screen moves in step.
class PulseDot final : public QWidget
{
public:
    // The second callback gives the dot's rectangle on the clock's decorative frames and an empty
    // one on the others.
    PulseDot(const QColor &colour, double low, QWidget *parent = nullptr)
        : QWidget(parent), colour(colour), low(low),
          ticker(
              this, [](double) { return true; },
              [this] { return AnimationClock::shared().decorativeFrame() ? rect() : QRect(); })
    {
        setFixedSize(5, 5);
        start = AnimationClock::shared().now();
    }

protected:
    // The ticker runs only between show and hide, so a dot in a hidden row asks for no frames.
    void showEvent(QShowEvent *) override { ticker.start(); }
    void hideEvent(QHideEvent *) override { ticker.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        const Animation &breathe = Theme::Motion::breathe;
        const double leg = breathe.response();
        // A full breath is two legs: v follows the curve up in the first and the same curve
        // mirrored down in the second. With low = 0.2, v = 0.5 gives an opacity of 0.2 + 0.8 * 0.5
        // = 0.6.
        const double t = std::fmod(AnimationClock::shared().now() - start, 2 * leg);
        const double v = t < leg ? breathe.value(t) : 1 - breathe.value(t - leg);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(at(colour, low + (1 - low) * v));
        p.drawEllipse(rect());
    }

private:
    QColor colour;
    double low;
    double start;
    Ticker ticker;
};

// With no offset the shadow spreads evenly on all sides and reads as a halo. The label takes
// ownership of the effect.
void glow(QLabel *l)
{
    auto *fx = new QGraphicsDropShadowEffect(l);
    fx->setColor(at(Theme::count, 0.35));
    fx->setBlurRadius(10);
    fx->setOffset(0, 0);
    l->setGraphicsEffect(fx);
}

} // namespace

MissionCard::MissionCard(MissionStore *store, DeviceManager *owner, QWidget *parent)
    : QWidget(parent), mission(store), manager(owner)
{
    setObjectName(QStringLiteral("MissionCard"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("missionHeader"));
    // The selector limits the background to the header itself; a bare rule would pass on to the
    // labels and button inside it.
    header->setStyleSheet(QStringLiteral("#missionHeader { background: %1; }").arg(css(at(Theme::mission, 0.14))));
    auto *hrow = new QHBoxLayout(header);
    hrow->setContentsMargins(12, 8, 12, 8);
    hrow->setSpacing(7);
    m_icon = new QLabel;
    hrow->addWidget(m_icon);
    hrow->addWidget(label(QStringLiteral("MISSION"), Theme::tracked(Theme::mono(Theme::Size::label, QFont::Bold), Theme::kernChrome),
                          at(Theme::mission, 0.85)));
    hrow->addStretch(1);
    m_edit = new FlatButton(QStringLiteral("EDIT"),
                            look(Theme::mono(Theme::Size::micro, QFont::Bold), Theme::mission, Qt::transparent,
                                 at(Theme::mission, 0.5), 6, 2));
    hrow->addWidget(m_edit);
    col->addWidget(header);

    auto *body = new QWidget;
    auto *bcol = new QVBoxLayout(body);
    bcol->setContentsMargins(12, 12, 12, 12);
    bcol->setSpacing(10);
    QFont titleFont = Theme::mono(Theme::Size::title, QFont::Bold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    m_title = label(QString(), titleFont, Theme::text, true);
    bcol->addWidget(m_title);

    FlatButton::Look warn = look(Theme::tracked(Theme::mono(Theme::Size::micro, QFont::Bold), 0.6), Qt::black,
                                 Theme::amber, Qt::transparent, 7, 3);
    warn.symbol = QStringLiteral("exclamationmark.triangle.fill");
    warn.symbolSize = 8;
    warn.symbolGap = 5;
    // Created for every mission; rebuild() decides whether it shows.
    m_cloud = new FlatButton(QStringLiteral("NEEDS CLOUD AI — TAP TO SWITCH"), warn);
    m_cloud->setToolTip(QStringLiteral("On-device AI can describe a scene but cannot judge your mission's condition, so "
                                       "the readout stays at zero. Cloud AI runs the watcher/adjudicator pair that drives it."));
    bcol->addWidget(m_cloud, 0, Qt::AlignLeft);

    // This row and m_watching below are alternatives: rebuild() shows exactly one of them.
    m_readoutRow = new QWidget;
    auto *rrow = new QHBoxLayout(m_readoutRow);
    rrow->setContentsMargins(0, 0, 0, 0);
    rrow->setSpacing(9);
    m_figure = label(QString(), Theme::numeric(Theme::Size::hero), Theme::count);
    glow(m_figure);
    rrow->addWidget(m_figure, 0, Qt::AlignBottom);
    auto *side = new QVBoxLayout;
    side->setSpacing(1);
    auto *labelRow = new QHBoxLayout;
    labelRow->setSpacing(5);
    m_label = label(QString(), Theme::tracked(Theme::mono(Theme::Size::label, QFont::Bold), Theme::kernChrome),
                    at(Theme::count, 0.9));
    labelRow->addWidget(m_label);
    m_dot = new PulseDot(Theme::accent, 0.2);
    labelRow->addWidget(m_dot);
    labelRow->addStretch(1);
    side->addLayout(labelRow);
    m_state = label(QString(), Theme::mono(Theme::Size::micro), Theme::faint);
    side->addWidget(m_state);
    rrow->addLayout(side);
    rrow->addStretch(1);
    FlatButton::Look reset = look(QFont(), Theme::faint, Qt::transparent, Qt::transparent, 5, 5);
    reset.symbol = QStringLiteral("arrow.counterclockwise");
    reset.symbolSize = 9;
    reset.symbolGap = 0;
    m_reset = new FlatButton(QString(), reset);
    rrow->addWidget(m_reset, 0, Qt::AlignVCenter);
    bcol->addWidget(m_readoutRow);

    m_watching = new QWidget;
    auto *wrow = new QHBoxLayout(m_watching);
    wrow->setContentsMargins(0, 0, 0, 0);
    wrow->setSpacing(6);
    wrow->addWidget(new PulseDot(Theme::mission, 0.25));
    QFont watchFont = Theme::mono(Theme::Size::label);
    watchFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
    wrow->addWidget(label(QStringLiteral("WATCHING CONTINUOUSLY"), watchFont, Theme::dim));
    wrow->addStretch(1);
    bcol->addWidget(m_watching);

    m_matches = new QWidget;
    m_matches->setObjectName(QStringLiteral("recentMatches"));
    // This effect stays for the life of the widget, and applyMatchFades() casts and uses it
    // without a null check. Don't replace or remove it.
    auto *matchFade = new QGraphicsOpacityEffect(m_matches);
    matchFade->setOpacity(1.0);
    m_matches->setGraphicsEffect(matchFade);
    m_matches->hide();
    // Fades are applied before the check, so the last tick still writes the final opacity. The
    // result stays true while the column or any row is moving.
    m_matchTicker = new Ticker(this, [this](double t) {
        applyMatchFades();
        bool moving = !m_matchesIn.settled(t);
        for (const RowFade &f : std::as_const(m_rowFades))
            moving = moving || !f.shown.settled(t);
        return moving;
    });
    m_matchRows = new QVBoxLayout(m_matches);
    m_matchRows->setContentsMargins(0, 0, 0, 0);
    m_matchRows->setSpacing(5);
    bcol->addWidget(m_matches);
    col->addWidget(body);
    col->addStretch(1);

    // Only set up here; rebuild() starts and stops it with the kind of mission.
    m_second = new QTimer(this);
    m_second->setInterval(1000);
    connect(m_second, &QTimer::timeout, this, &MissionCard::refreshReadout);

    // The owner may be null, so the handlers test it at the time of the click.
    connect(m_edit, &QAbstractButton::clicked, this, [this] {
        if (manager)
            manager->setShowMission(true);
    });
    connect(m_cloud, &QAbstractButton::clicked, this, [this] {
        if (manager)
            manager->setAIMode(DeviceManager::AIMode::cloud);
    });
    connect(m_reset, &QAbstractButton::clicked, this, [this] {
        if (mission)
            mission->resetTally();
    });

    // A change of mission can alter which parts are visible and needs a full rebuild; the signals
    // in the next loop only alter figures and texts.
    for (auto signal : {&MissionStore::activeIDChanged, &MissionStore::missionsChanged})
        connect(store, signal, this, &MissionCard::rebuild);
    for (auto signal : {&MissionStore::countChanged, &MissionStore::sessionCountChanged,
                        &MissionStore::durationSecondsChanged, &MissionStore::runningSinceChanged})
        connect(store, signal, this, &MissionCard::refreshReadout);
    connect(store, &MissionStore::eventsChanged, this, &MissionCard::refreshMatches);
    if (owner)
        connect(owner, &DeviceManager::aiModeChanged, this, &MissionCard::rebuild);
    // Fills the widgets for the first time, since no signal has arrived yet.
    rebuild();
}

// Time tracking is tested first, so a mission that tracks duration gets the clock whatever its own
// readout setting says. The store must be there: rebuild() and refreshReadout() check it before
// they call.
MissionCard::Readout MissionCard::readout() const
{
    if (mission->tracksDuration())
        return Readout::clock;
    if (mission->active().readout == MissionSpec::Readout::count)
        return Readout::tally;
    return Readout::continuous;
}

bool MissionCard::cloudWarningShown() const
{
    // Without a manager the mode is unknown and no warning is given.
    return mission->showsReadout() && manager && manager->aiMode() == DeviceManager::AIMode::local;
}

bool MissionCard::clockTicking() const
{
    return m_second->isActive();
}

QString MissionCard::figure() const
{
    // A tally reports the value being counted towards, not the one on screen: halfway from 3 to 5
    // this gives 5 while shownFigure() may still give 4.
    return readout() == Readout::tally ? QString::number(m_countTarget) : m_figure->text();
}

QString MissionCard::shownFigure() const
{
    return m_figure->text();
}

// A growing tally counts up to its new value on the meter's ease-out; a reset
// or another mission shows at once.
void MissionCard::showCount(qint64 count)
{
    // Other signals, such as a new session count, call this again with the same count. Without
    // this return the comparison below would find no growth, stop the climb and jump to the end.
    if (count == m_countTarget && m_countAnim)
        return; // already on its way there
    // The climb starts from the previous target, not from the digits shown. If 7 arrives while a
    // climb from 3 to 5 shows 4, the new one runs from 5 to 7.
    const qint64 from = m_countTarget;
    m_countTarget = count;
    if (m_countAnim)
        m_countAnim->stop();
    // Equal or lower counts, and any count while the card is hidden, are written directly.
    if (count <= from || !isVisible()) {
        m_figure->setText(QString::number(count));
        return;
    }
    m_countAnim = new MotionAnimation(Theme::Motion::meter, this);
    m_countAnim->setStartValue(double(from));
    m_countAnim->setEndValue(double(count));
    // Rounding down shows a number only once it has been reached: 4.9 on the way to 5 still reads
    // 4.
    connect(m_countAnim, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { m_figure->setText(QString::number(qint64(std::floor(v.toDouble())))); });
    // Writes the exact target at the end, independent of rounding in the last animated value.
    connect(m_countAnim, &QAbstractAnimation::finished, this,
            [this] { m_figure->setText(QString::number(m_countTarget)); });
    // The animation deletes itself when it ends or is stopped, so no other code frees it.
    m_countAnim->start(QAbstractAnimation::DeleteWhenStopped);
}

QString MissionCard::stateLine() const
{
    return m_state->text();
}

QString MissionCard::stamp(const QDateTime &at)
{
    return at.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

QStringList MissionCard::matchLines() const
{
    QStringList out;
    const QList<MissionEvent> &events = mission->events();
    // Takes the first three events in the store's order, the same ones refreshMatches() turns into
    // rows.
    for (qsizetype i = 0; i < std::min<qsizetype>(3, events.size()); ++i)
        out << stamp(events[i].date) + u' ' + events[i].subject;
    return out;
}

void MissionCard::rebuild()
{
    if (!mission)
        return;
    const MissionSpec active = mission->active();
    m_icon->setPixmap(Symbols::pixmap(active.icon, 10, Theme::mission));
    m_title->setText(active.name);
    m_cloud->setVisible(cloudWarningShown());
    const Readout r = readout();
    m_readoutRow->setVisible(r != Readout::continuous);
    m_watching->setVisible(r == Readout::continuous);
    m_reset->setToolTip(r == Readout::clock ? QStringLiteral("Reset the clock") : QStringLiteral("Reset the tally"));
    // The clock redraws once a second only while a timed mission is active.
    if (r == Readout::clock)
        m_second->start();
    else
        m_second->stop();
    // Stopping the climb and setting the target before refreshReadout() makes showCount() see no
    // growth. A switch from a tally of 2 to one of 9 therefore shows 9 at once instead of counting
    // up.
    if (m_countAnim)
        m_countAnim->stop();
    m_countTarget = mission->count();
    m_figure->setText(QString::number(m_countTarget));
    refreshReadout();
    refreshMatches();
}

// Called by the one-second timer as well as by store signals. A continuous mission falls through
// both branches, as its readout row is hidden.
void MissionCard::refreshReadout()
{
    if (!mission)
        return;
    const Readout r = readout();
    if (r == Readout::clock) {
        const QString label = mission->countLabel();
        m_figure->setText(MissionStore::formatDuration(mission->liveDuration()));
        // A clock without a label of its own falls back to TIME; a tally's label is used as it
        // comes.
        m_label->setText(label.isEmpty() ? QStringLiteral("TIME") : label);
        const bool running = mission->runningSince().has_value();
        m_dot->setVisible(running);
        m_state->setText(running ? QStringLiteral("RUNNING NOW") : QStringLiteral("TODAY · STOPPED"));
        recolour(m_state, running ? Theme::accent : Theme::faint);
    } else if (r == Readout::tally) {
        showCount(mission->count());
        m_label->setText(mission->countLabel());
        m_dot->setVisible(false);
        m_state->setText(QStringLiteral("TODAY · %1 THIS SESSION").arg(mission->sessionCount()));
        recolour(m_state, Theme::faint);
    }
}

void MissionCard::refreshMatches()
{
    const QList<MissionEvent> &events = mission->events();
    const double t = AnimationClock::shared().now();
    const bool watched = isVisible();
    const double wanted = events.isEmpty() ? 0 : 1;
    // Acts only when the column changes between empty and filled, so a further match doesn't
    // restart a fade already under way. A hidden card jumps straight to the end state.
    if (m_matchesIn.target() != wanted) {
        // The column enters and leaves fading on the arrive spring.
        if (watched)
            m_matchesIn.animate(wanted, Theme::Motion::arrive, t);
        else
            m_matchesIn.set(wanted);
    }
    // Cleared: the last rows stay while the column fades out.
    if (!events.isEmpty()) {
        // A column that is only now starting from zero doesn't count as up, so its first rows fade
        // with the column and not a second time by themselves.
        const bool columnUp = watched && m_matchesIn.value(t) > 0;
        // takeAt() hands over the layout item but not its widget's deletion, so both are deleted
        // here.
        while (QLayoutItem *item = m_matchRows->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        // The entries refer to the rows just deleted.
        m_rowFades.clear();
        QList<QUuid> ids;
        for (qsizetype i = 0; i < std::min<qsizetype>(3, events.size()); ++i) {
            const MissionEvent &e = events[i];
            ids << e.id;
            auto *row = new QWidget;
            row->setFixedHeight(14);
            auto *h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(7);
            auto *bar = new QWidget;
            bar->setFixedWidth(2);
            bar->setStyleSheet(QStringLiteral("background: %1;").arg(css(Theme::priority(e.priority))));
            h->addWidget(bar);
            h->addWidget(label(stamp(e.date), Theme::mono(Theme::Size::micro), Theme::faint), 0, Qt::AlignTop);
            h->addWidget(new ElidedLine(e.subject, Theme::mono(Theme::Size::label), Theme::text2), 1, Qt::AlignTop);
            m_matchRows->addWidget(row);
            // A match new to a column already showing fades in by itself.
            if (columnUp && !m_matchIDs.contains(e.id)) {
                auto *fx = new QGraphicsOpacityEffect(row);
                fx->setOpacity(0);
                row->setGraphicsEffect(fx);
                // The entry and the row's opacity effect are made together; applyMatchFades()
                // relies on the effect being there as long as the entry is.
                RowFade f{row, Tween(0)};
                f.shown.animate(1, Theme::Motion::arrive, t);
                m_rowFades << f;
            }
        }
        // Remembered so the next call can tell new matches from those already listed.
        m_matchIDs = ids;
        showAll(m_matchRows);
    } else {
        m_matchIDs.clear();
    }
    // Applied once right away, so new rows get their starting opacity and a hidden card its final
    // state without waiting for a tick.
    applyMatchFades();
    m_matchTicker->start();
}

double MissionCard::matchesShown() const
{
    // A spring may swing past its target, while an opacity has to stay between 0 and 1.
    return std::clamp(m_matchesIn.value(AnimationClock::shared().now()), 0.0, 1.0);
}

// Gives 0 for an index without a row and 1 for a row with no fade entry, which is one that has
// settled or never faded.
double MissionCard::matchRowShown(int index) const
{
    const QLayoutItem *item = m_matchRows->itemAt(index);
    if (!item || !item->widget())
        return 0;
    for (const RowFade &f : m_rowFades)
        if (f.row == item->widget())
            return std::clamp(f.shown.value(AnimationClock::shared().now()), 0.0, 1.0);
    return 1;
}

void MissionCard::applyMatchFades()
{
    const double t = AnimationClock::shared().now();
    const double shown = matchesShown();
    static_cast<QGraphicsOpacityEffect *>(m_matches->graphicsEffect())->setOpacity(shown);
    // The target counts too: at the start of a fade-in the opacity is still 0, yet the column must
    // already be visible. It is hidden once it has faded to 0 with a target of 0.
    const bool up = shown > 0 || m_matchesIn.target() > 0;
    // Compares with the column's own state relative to the card, so this also works while the card
    // is hidden.
    if (m_matches->isVisibleTo(this) != up)
        m_matches->setVisible(up);
    for (auto it = m_rowFades.begin(); it != m_rowFades.end();) {
        if (!it->row) {
            it = m_rowFades.erase(it);
            continue;
        }
        const double v = std::clamp(it->shown.value(t), 0.0, 1.0);
        if (it->shown.settled(t)) {
            // Settled rows draw straight, without an effect's offscreen pass.
            it->row->setGraphicsEffect(nullptr);
            // erase() returns the next entry, so the iterator is advanced by hand only for rows
            // that are still fading.
            it = m_rowFades.erase(it);
            continue;
        }
        static_cast<QGraphicsOpacityEffect *>(it->row->graphicsEffect())->setOpacity(v);
        ++it;
    }
    // The old rows are kept until the fade-out is over and deleted only here.
    if (!up) {
        while (QLayoutItem *item = m_matchRows->takeAt(0)) {
            delete item->widget();
            delete item;
        }
    }
}

void MissionCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::panel);
    p.setPen(QPen(at(Theme::mission, 0.3), 1));
    p.setBrush(Qt::NoBrush);
    // Moving the edges in by half a pixel puts the 1-pixel pen on whole pixels: a card 100 wide
    // gets its vertical lines at 0.5 and 99.5, inside the widget.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}
