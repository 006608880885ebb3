/*
 * Runs the first-run flow as a small state machine over m_step, one page at a time. advance()
 * raises the step and showStep() brings the button label, dots, page and layout in line with it;
 * advancing from the last step, or skipping, goes to finish(), which acts once. Outside effects go
 * through the Hooks, and each hook is tested before it is called, so one may be left empty. The
 * key area follows m_keyState and the key file, and is redrawn through refreshKeyArea(). Drawing
 * rests on two cached pixmaps, with the glow's strength read from the shared animation clock at
 * each paint.
 */
#include "ui/shell/OnboardingView.h"
#include "intel/CloudAnalyst.h"
#include "ops/SoundKit.h"
#include "platform/Platform.h"
#include "ui/kit/AnimationClock.h"
#include "ui/kit/FlatButton.h"
#include "ui/kit/Glow.h"
#include "ui/kit/TextBlock.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Ticker.h"
#include "ui/shell/KeyRouter.h"
#include "ui/shell/OnboardingParts.h"
#include "ui/shell/OpenRouterKey.h"
#include "ui/shell/PageHost.h"
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <cmath>

namespace {

// The glow is started and sampled with this same clock; times from another clock would put the
// tween at the wrong point.
double now()
{
    return AnimationClock::shared().now();
}

const Animation dotMotion = Animation::spring(0.4, 0.7);

} // namespace

// The preview hook is left unset here. The lambdas hold a QPointer, so a hook called after the
// manager is destroyed does nothing instead of reaching a dead object.
OnboardingView::Hooks OnboardingView::hooksFor(DeviceManager *manager)
{
    Hooks h;
    QPointer<DeviceManager> m(manager);
    h.bootController = [m] {
        if (m) {
            // Not awaited: the flow never waits for the start-up.
            QCoro::Task<> started = m->boot();
            Q_UNUSED(started);
        }
    };
    h.bootAnalyst = [m] {
        if (m)
            m->analyst()->boot(false);
    };
    h.sounds = StartupSounds::of(SoundKit::shared.data());
    return h;
}

OnboardingView::OnboardingView(DeviceManager *manager, Hooks hooks, KeyRouter *keys, std::function<void()> done,
                               QWidget *parent)
    : QWidget(parent), m_manager(manager), m_hooks(std::move(hooks)), m_done(std::move(done))
{
    setObjectName(QStringLiteral("onboarding"));
    // paintEvent() covers the whole widget with the backdrop pixmap, so clearing it beforehand
    // would be wasted work.
    setAttribute(Qt::WA_NoSystemBackground);

    m_skip = new FlatButton(QStringLiteral("SKIP — I KNOW MY WAY"),
                            FlatButton::plain(Theme::dim, Theme::mono(9, QFont::Bold), 1), this);
    m_skip->setObjectName(QStringLiteral("skip"));
    FlatButton::Look skipLook = m_skip->look();
    skipLook.text.setAlphaF(0.7f);
    m_skip->setLook(skipLook);
    connect(m_skip, &QAbstractButton::clicked, this, &OnboardingView::finish);

    m_continue = new ContinueButton(continueLabel(0), this);
    m_continue->setObjectName(QStringLiteral("continue"));
    connect(m_continue, &QAbstractButton::clicked, this, &OnboardingView::advance);

    // Steps run from 0 to lastStep, so the dot count is one more: 4 gives 5 dots.
    m_dots = new StepDots(lastStep + 1, this);
    m_pages = new PageHost(this);
    m_pages->setPage(buildPage(0), false);

    // The glow swells and fades for as long as the flow is up.
    m_ticker = new Ticker(this, [](double) { return true; });

    // Return takes the same path as a click on CONTINUE, so both obey the m_finished guard in
    // advance().
    if (keys)
        keys->bind(this, KeyLayer::firstRun, Qt::Key_Return, [this] { advance(); });
    if (m_manager) {
        // The manager holds the chosen language and the cards only mirror it. The cards exist only
        // while their page does, hence the null test; the loop index doubles as the Narration
        // value.
        connect(m_manager, &DeviceManager::narrationChanged, this, [this] {
            for (int i = 0; i < 2; ++i)
                if (m_cards[i])
                    m_cards[i]->setChecked(m_manager->narration() == DeviceManager::Narration(i));
        });
    }
}

OnboardingView::~OnboardingView() = default;

QLineEdit *OnboardingView::keyField() const
{
    return m_keyField;
}

QAbstractButton *OnboardingView::continueButton() const
{
    return m_continue;
}

QAbstractButton *OnboardingView::skipButton() const
{
    return m_skip;
}

QAbstractButton *OnboardingView::enableButton() const
{
    return m_enable;
}

// The value indexes a two-element array directly, so it must convert to 0 or 1. The result is null
// while no card has been built or once its page is gone.
QAbstractButton *OnboardingView::languageCard(DeviceManager::Narration value) const
{
    return m_cards[int(value)];
}

QWidget *OnboardingView::page() const
{
    return m_pages->page();
}

double OnboardingView::dotPresence(int dot, double t) const
{
    return static_cast<StepDots *>(m_dots)->presence(dot, t);
}

QString OnboardingView::heading(int step)
{
    switch (step) {
    case 0: return QStringLiteral("01 — FIRST LIGHT");
    case 1: return QStringLiteral("02 — CAMERAS");
    case 2: return QStringLiteral("03 — NETWORK");
    case 3: return QStringLiteral("04 — INTELLIGENCE");
    default: return QStringLiteral("05 — AUTO-SAVE");
    }
}

QString OnboardingView::continueLabel(int step)
{
    return step == lastStep ? QStringLiteral("ENTER THE COMMAND CENTER") : QStringLiteral("CONTINUE");
}

// ---- the flow ---------------------------------------------------------------

void OnboardingView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A show event also arrives when a hidden widget is shown again; the flag keeps the entrance
    // and the glow from restarting.
    if (m_reveal)
        return;
    m_reveal = true;
    const double t = now();
    // Swings between the initial 0.04 and 0.1, taking 2.4 each way, for as long as the ticker asks
    // for repaints.
    m_glow.animate(0.1, Animation::easeInOut(2.4).repeatForever(true), t);
    m_ticker->start();
    layoutChildren();
    m_pages->stageIn();
}

void OnboardingView::advance()
{
    if (m_finished)
        return;
    if (m_step == lastStep) {
        finish();
        return;
    }
    // The step must change before showStep(), which reads m_step for the label, the dots and the
    // page.
    ++m_step;
    showStep(true);
    // True only on the move from step 0 to step 1, so later pages don't start the controller
    // again. Skipping from the first page misses this branch, and finish() covers that case.
    if (m_step == 1 && m_hooks.bootController)
        m_hooks.bootController();
}

void OnboardingView::finish()
{
    if (m_finished)
        return;
    // Set before any hook runs, so a call that leads back into finish() or advance() returns at
    // once. m_done comes last, after the tone and the controller start have been issued.
    m_finished = true;
    if (m_hooks.sounds.bootTone)
        m_hooks.sounds.bootTone();
    if (m_hooks.bootController)
        m_hooks.bootController();
    if (m_done)
        m_done();
}

void OnboardingView::showStep(bool animated)
{
    m_continue->setText(continueLabel(m_step));
    m_continue->adjustSize();
    // Without animation a zero-length easing puts the dots straight at their new state.
    static_cast<StepDots *>(m_dots)->setCurrent(m_step, animated ? dotMotion : Animation::easeOut(0));
    m_pages->setPage(buildPage(m_step), animated);
    layoutChildren();
}

bool OnboardingView::keyRowShown() const
{
    // Local analysis makes the analyst "enabled" on a fresh install, so
    // enabled alone would hide the field for good: the field stays while
    // there is no key file.
    if (m_keyState == KeyState::saved)
        return false;
    // With no manager or no places there is no key file to find, so the row is shown.
    const Places *places = m_manager ? m_manager->services().places : nullptr;
    return !(places && OpenRouterKey::present(*places));
}

void OnboardingView::saveKey()
{
    if (!m_keyField || !m_manager || !m_manager->services().places)
        return;
    const auto saved = OpenRouterKey::save(m_keyField->text(), *m_manager->services().places);
    // Nothing was stored, so the state and the visible rows stay as they were.
    if (saved == OpenRouterKey::Saved::nothing)
        return;
    if (saved == OpenRouterKey::Saved::failed) {
        m_keyState = KeyState::failed;
        refreshKeyArea();
        return;
    }
    m_keyState = KeyState::saved;
    // A saved key means the cloud analyst. Switching a local analyst to the
    // cloud restarts it, and it announces itself; in every other case it is
    // restarted here, so ONLINE is said exactly once.
    const bool switchRestarts = m_manager->aiMode() != DeviceManager::AIMode::cloud && m_manager->analyst()->useLocal();
    // switchRestarts has to be worked out before this call, which changes the mode it tests. With
    // the mode already cloud it is false and the hook restarts the analyst; with a local analyst
    // in another mode it is true and the hook is skipped.
    m_manager->setAIMode(DeviceManager::AIMode::cloud);
    if (!switchRestarts && m_hooks.bootAnalyst)
        m_hooks.bootAnalyst();
    refreshKeyArea();
}

// The widgets belong to one page and may be null on the others. A failed save keeps the row
// visible with the failure line, so the key can be entered again; the confirmation shows only when
// the row does not.
void OnboardingView::refreshKeyArea()
{
    const bool row = keyRowShown();
    if (m_keyRow)
        m_keyRow->setVisible(row);
    if (m_keyConfirm)
        m_keyConfirm->setVisible(!row);
    if (m_keyFailure)
        m_keyFailure->setVisible(row && m_keyState == KeyState::failed);
    if (m_enable && m_keyField)
        m_enable->setEnabled(!m_keyField->text().isEmpty());
    m_pages->refit();
    layoutChildren();
}

// ---- layout and backdrop ------------------------------------------------------

void OnboardingView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void OnboardingView::layoutChildren()
{
    // For a 1000 × 700 view with a skip control 20 high and a bar 40 high, barTop is 620 and top
    // is 48. The host is 664 + 56 = 720 wide at x = 140, so page content starts at 168. A page 400
    // high leaves 200 free and the host sits at y = 120; a taller page is cut to 600 and ends
    // exactly at barTop.
    const int w = width(), h = height();
    // Sizes are settled first, since the right-aligned positions and the page area below are
    // computed from them.
    m_skip->adjustSize();
    m_skip->move(w - 28 - m_skip->width(), 28);
    m_continue->adjustSize();
    m_dots->adjustSize();
    const int barHeight = std::max(m_continue->height(), m_dots->height());
    const int barTop = h - 40 - barHeight;
    m_dots->move(48, barTop + (barHeight - m_dots->height()) / 2);
    m_continue->move(w - 48 - m_continue->width(), barTop + (barHeight - m_continue->height()) / 2);

    // The page area is at most 760 wide, centred, padded 48 left and right;
    // the host reaches a page margin further so halos are not cut.
    const int area = std::min(760, w);
    const int m = pageMargin;
    const int hostW = std::max(100, area - 96) + 2 * m;
    const int top = 28 + m_skip->height();
    const int hostH = std::min(m_pages->pageHeight(hostW), std::max(0, barTop - top + m));
    const int free = std::max(0, barTop - top - (hostH - m));
    m_pages->setGeometry((w - area) / 2 + 48 - m, top + free / 2 - m, hostW, hostH);
    m_pages->refit();
}

void OnboardingView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The backdrop with its scan lines, and the glow at full strength, are
    // the same for a size: made once, the glow then drawn at the strength of
    // the moment (the gradient's stops scale with it).
    if (m_backdrop.size() != size()) {
        m_backdrop = QPixmap(size());
        m_backdrop.fill(Theme::bg);
        QPainter b(&m_backdrop);
        QColor line(0, 0, 0);
        line.setAlphaF(0.16f * 0.18f);
        // Darkens one pixel row in three, very faintly: the alpha is about 0.029.
        for (int y = 0; y < height(); y += 3)
            b.fillRect(0, y, width(), 1, line);
        m_glowImage = QPixmap(size());
        m_glowImage.fill(Qt::transparent);
        QPainter g(&m_glowImage);
        const QPointF c = QRectF(rect()).center();
        QRadialGradient glow(c, 700);
        // Within 60 pixels of the centre the accent is at full strength, then it fades to nothing
        // at 700.
        glow.setColorAt(60.0 / 700, Theme::accent);
        glow.setColorAt(1, Qt::transparent);
        g.fillRect(rect(), glow);
    }
    p.drawPixmap(0, 0, m_backdrop);
    // Opacity is set only after the backdrop is drawn, so the glow alone pulses; the clamp keeps
    // the tween's value within the range a painter accepts.
    p.setOpacity(std::clamp(m_glow.value(now()), 0.0, 1.0));
    p.drawPixmap(0, 0, m_glowImage);
}

// ---- pages --------------------------------------------------------------------

QWidget *OnboardingView::buildPage(int step)
{
    // A new page is built on each call, so widgets of an earlier page must not be kept in plain
    // pointers. Step 4 falls to the default.
    switch (step) {
    case 0: return welcomePage();
    case 1: return opticsPage();
    case 2: return phonePage();
    case 3: return intelligencePage();
    default: return readyPage();
    }
}
