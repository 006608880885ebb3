/*
 * Checks the first-run flow, its building parts and the way the main window chooses between that
 * flow and the boot overlay. The view reads the cameras, AI mode and narration from the controller
 * and writes choices back to it, while starting the controller or analyst and playing the tone go
 * through hooks that the fixture counts. Animations move only when a test advances the shared
 * clock, so a page is settled before its widgets are examined. The start-up fixture adds the main
 * window on top, and in both fixtures the views are destroyed before the controller they point to.
 */
#include "core/ControllerEnv.h"
#include "intel/CloudAnalyst.h"
#include "ui/kit/AnimationClock.h"
#include "ui/kit/TextBlock.h"
#include "ui/shell/AndroidIcon.h"
#include "ui/shell/BootOverlay.h"
#include "ui/shell/OnboardingParts.h"
#include "ui/shell/OnboardingView.h"
#include "ui/shell/OpenRouterKey.h"
#include "ui/shell/RootView.h"
#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <sys/stat.h>

namespace {

// Masks off the file type, so a regular private file gives 0600, and keeps the set-id and sticky
// bits, so an unexpected one shows. A path that cannot be read gives -1, which equals no mode.
int modeOf(const QString &path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// The flow of a fresh controller, its outside calls counted.
class OnboardingTest : public ControllerEnv
{
protected:
    void SetUp() override
    {
        ControllerEnv::SetUp();
        AnimationClock::shared().setManual(true);
        make();
    }
    void TearDown() override
    {
        // The view holds a plain pointer to the manager and callbacks into this fixture, so it has
        // to go first.
        flow.reset();
        AnimationClock::shared().setManual(false);
        ControllerEnv::TearDown();
    }
    // Builds a new view and shows it. On a repeated call the new one is constructed before the
    // assignment destroys the old one, so a test that needs the old one gone first must reset flow
    // itself.
    OnboardingView &open()
    {
        OnboardingView::Hooks hooks;
        hooks.bootController = [this] { ++boots; };
        hooks.bootAnalyst = [this] { ++analystBoots; };
        hooks.sounds.bootTone = [this] { ++tones; };
        flow = std::make_unique<OnboardingView>(manager.get(), hooks, nullptr, [this] { ++done; });
        flow->resize(1440, 900);
        flow->show();
        return *flow;
    }
    // The intelligence page.
    OnboardingView &atKeyPage()
    {
        open();
        // Three steps lead from 0 to 3. The first of them also boots the controller, so boots is
        // already 1 on arrival.
        for (int i = 0; i < 3; ++i)
            flow->advance();
        settle();
        return *flow;
    }
    // Three seconds outlast the page changes and cell movements tested here. The glow repeats for
    // ever and has no settled state.
    void settle() { AnimationClock::shared().advance(3); }
    QString keyPath() const { return OpenRouterKey::path(places); }
    // Searches the current page alone and asks about visibility relative to it, so the answer does
    // not depend on the window being on screen. A name that is not found also counts as not shown.
    bool shown(const char *name) const
    {
        QWidget *w = flow->page()->findChild<QWidget *>(name);
        return w && w->isVisibleTo(flow->page());
    }

    std::unique_ptr<OnboardingView> flow;
    int boots = 0, analystBoots = 0, tones = 0, done = 0;
};

} // namespace

TEST_F(OnboardingTest, ContinueWalksFiveStepsBootingOnLeavingTheFirstAndFinishesOnTheLast)
{
    open();
    // The boot count rises twice: from 0 to 1 on leaving the welcome page, and from 1 to 2 when
    // the last button finishes the flow.
    const struct
    {
        int step;
        const char *label;
        const char *page;
        int bootsAfterContinue;
    } steps[] = {
        {0, "CONTINUE", "welcome", 1},
        {1, "CONTINUE", "optics", 1},
        {2, "CONTINUE", "phone", 1},
        {3, "CONTINUE", "intelligence", 1},
        {4, "ENTER THE COMMAND CENTER", "ready", 2},
    };
    for (const auto &s : steps) {
        // Stops at the first wrong step, since the following rows would then be compared with the
        // wrong pages.
        ASSERT_EQ(flow->step(), s.step);
        EXPECT_EQ(flow->continueButton()->text(), s.label);
        EXPECT_EQ(flow->page()->objectName(), s.page);
        EXPECT_EQ(flow->page()->findChild<TextBlock *>("kicker")->plainText(), OnboardingView::heading(s.step));
        const QRegularExpression placeholder("RUZUZ|Zavevaru", QRegularExpression::CaseInsensitiveOption);
        for (const TextBlock *t : flow->page()->findChildren<TextBlock *>())
            EXPECT_FALSE(t->plainText().contains(placeholder))
                << "a placeholder word on screen: " << t->plainText().toStdString();
        EXPECT_EQ(done, 0);
        EXPECT_EQ(tones, 0) << "moving on plays no sound";
        QTest::mouseClick(flow->continueButton(), Qt::LeftButton);
        EXPECT_EQ(boots, s.bootsAfterContinue) << "after step " << s.step;
        // Lets the page change end before the next round looks at the page and clicks again.
        settle();
    }
    EXPECT_EQ(done, 1);
    EXPECT_EQ(tones, 1);
    // Both ways of ending are tried again after the end; neither may report, sound or boot once
    // more.
    flow->advance();
    flow->finish();
    EXPECT_EQ(done, 1) << "the flow ends once";
    EXPECT_EQ(boots, 2);
}

TEST_F(OnboardingTest, SkipEndsTheFlowOnAnyStepLikeTheLastButton)
{
    for (int at : {0, 2, OnboardingView::lastStep}) {
        // One fixture serves three runs, so the counts start again for each.
        boots = tones = done = 0;
        open();
        // No settling between the steps: advancing must work while the previous page change is
        // still running.
        for (int i = 0; i < at; ++i)
            flow->advance();
        // This is 0 on the welcome page and 1 later on, because leaving that page already booted
        // once. Skip adds one in either case, giving 1 or 2.
        const int bootsBefore = boots;
        ASSERT_TRUE(flow->skipButton()->isVisible());
        QTest::mouseClick(flow->skipButton(), Qt::LeftButton);
        EXPECT_EQ(done, 1) << at;
        EXPECT_EQ(tones, 1) << at;
        EXPECT_EQ(boots, bootsBefore + 1) << at;
        // Without focus the button cannot be pressed with Space or Return, so a stray key does not
        // end the flow.
        EXPECT_EQ(flow->skipButton()->focusPolicy(), Qt::NoFocus);
    }
}

TEST_F(OnboardingTest, RevealGlowDotsAndPageChangeMoveWithTheirTimings)
{
    open();
    const double t0 = AnimationClock::shared().now();
    EXPECT_TRUE(flow->revealed());
    // The glow swells to 0.1 in 2.4 s and fades back, for ever.
    EXPECT_NEAR(flow->glowOpacity(t0), 0.04, 1e-9);
    // One full swell takes 4.8 s: up from 0.04 to 0.1 in the first half, back down in the second.
    EXPECT_NEAR(flow->glowOpacity(t0 + 2.4), 0.1, 1e-9);
    EXPECT_NEAR(flow->glowOpacity(t0 + 4.8), 0.04, 1e-9);
    EXPECT_NEAR(flow->dotPresence(0, t0), 1, 1e-9);

    flow->advance();
    // Presence is a function of the time passed in, so the curve can be sampled every 10 ms
    // without moving the clock. The clock has stood at t0 since the page changed, which makes t0
    // the start of the movement.
    double peak = 0;
    for (double dt = 0; dt < 1.5; dt += 0.01)
        peak = std::max(peak, flow->dotPresence(1, t0 + dt));
    EXPECT_GT(peak, 1.0) << "the dots move on an underdamped spring";
    // Uses the spring's own duration; a spring only approaches its target, hence the wider
    // tolerance of 0.002.
    const double settled = t0 + Animation::spring(0.4, 0.7).duration();
    for (int d = 0; d <= OnboardingView::lastStep; ++d)
        EXPECT_NEAR(flow->dotPresence(d, settled), d == 1 ? 1 : 0, 0.002) << d;
}

TEST_F(OnboardingTest, SavedKeyIsTrimmedPrivateAtomicAndConfirmed)
{
    atKeyPage();
    ASSERT_TRUE(shown("keyRow"));
    EXPECT_FALSE(shown("keyConfirm"));
    EXPECT_FALSE(flow->enableButton()->isEnabled()) << "disabled while the field is empty";
    // The button looks at the raw text, the save at the trimmed text. Three blanks therefore
    // enable it but trim to an empty key, which is not written.
    flow->keyField()->setText("   ");
    EXPECT_TRUE(flow->enableButton()->isEnabled()) << "blanks enable the button";
    QTest::mouseClick(flow->enableButton(), Qt::LeftButton);
    EXPECT_FALSE(QFile::exists(keyPath())) << "but save nothing";
    EXPECT_FALSE(flow->keySaved());
    EXPECT_TRUE(shown("keyRow"));

    flow->keyField()->setText("  sk-or-v1-abc \n");
    QTest::mouseClick(flow->enableButton(), Qt::LeftButton);
    QFile file(keyPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compared byte for byte: neither the blanks around the key nor the line break may reach the
    // file.
    EXPECT_EQ(file.readAll(), "sk-or-v1-abc");
    EXPECT_EQ(modeOf(keyPath()), 0600);
    // The folder is closed to others as well as the file, so they cannot list or replace what is
    // in it.
    EXPECT_EQ(modeOf(QFileInfo(keyPath()).absolutePath()), 0700);
    EXPECT_TRUE(flow->keySaved());
    EXPECT_FALSE(shown("keyRow"));
    EXPECT_TRUE(shown("keyConfirm"));
    // Written beside the target and renamed: nothing else is left in the folder.
    const QStringList left = QDir(QFileInfo(keyPath()).absolutePath()).entryList({"*.part", ".kestrel-*"}, QDir::Files | QDir::Hidden);
    // The Hidden filter matters, because names starting with a dot are otherwise left out of a
    // listing and such a leftover would go unnoticed.
    EXPECT_TRUE(left.isEmpty()) << left.join(", ").toStdString();

    // Saving again replaces the key.
    flow->keyField()->setText("sk-or-v1-second");
    flow->saveKey();
    // The replace puts a new file under the same name, while this handle still refers to the old
    // one. Only opening the path again reads the new key.
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "sk-or-v1-second");
}

TEST_F(OnboardingTest, AFailedSaveIsReportedNotConfirmed)
{
    // A folder where the key file should be: the replace cannot happen.
    ASSERT_TRUE(QDir().mkpath(keyPath()));
    // Taken before the save, so the check below can tell that a failure did not switch the mode.
    const auto mode = manager->aiMode();
    atKeyPage();
    flow->keyField()->setText("sk-or-v1-abc");
    QTest::mouseClick(flow->enableButton(), Qt::LeftButton);
    EXPECT_EQ(flow->keyState(), OnboardingView::KeyState::failed);
    EXPECT_FALSE(flow->keySaved());
    EXPECT_FALSE(shown("keyConfirm")) << "no ONLINE line for a key that was not written";
    EXPECT_TRUE(shown("keyFailure"));
    EXPECT_TRUE(shown("keyRow")) << "the operator can try again";
    // The analyst is restarted only after a key was written; a failed save must leave it running
    // as it was.
    EXPECT_EQ(analystBoots, 0);
    EXPECT_EQ(manager->aiMode(), mode);
    // The obstacle must still be there: saving may not clear away a folder to make room for its
    // file.
    EXPECT_TRUE(QFileInfo(keyPath()).isDir());
}

TEST_F(OnboardingTest, AFreshInstallOffersTheKeyAndSavingItTurnsTheAnalystToTheCloudOnce)
{
    ASSERT_EQ(manager->aiMode(), DeviceManager::AIMode::local) << "no key, no stored mode: local";
    // Local analysis counts as enabled; the field must still be offered.
    manager->analyst()->setUseLocal(true);
    manager->analyst()->setStandIn(true, false);
    atKeyPage();
    EXPECT_TRUE(shown("keyRow"));
    // Created after the set-up calls above, so that their own change signals are not counted.
    QSignalSpy restarts(manager->analyst(), &CloudAnalyst::useLocalChanged);
    flow->keyField()->setText("sk-or-v1-abc");
    flow->saveKey();
    EXPECT_EQ(manager->aiMode(), DeviceManager::AIMode::cloud);
    // The stored text is what a later start reads back, so changing it would lose choices already
    // saved.
    EXPECT_EQ(defaults->stringValue("aiMode"), "CLOUD");
    EXPECT_EQ(restarts.count(), 1) << "the mode switch restarts the analyst";
    EXPECT_EQ(analystBoots, 0) << "and the flow does not boot it a second time";

    // Already in the cloud: nothing switches, so the flow restarts it.
    flow.reset();
    // With the old file in place the page would show the confirmation instead of the field. The
    // manager stays in cloud mode, so this save changes no mode.
    QFile::remove(keyPath());
    atKeyPage();
    flow->keyField()->setText("sk-or-v1-def");
    flow->saveKey();
    // Exactly one restart per save: by the mode switch if there is one, otherwise by the hook.
    EXPECT_EQ(analystBoots, 1);
}

TEST_F(OnboardingTest, AKeyFileInPlaceShowsTheConfirmationInsteadOfTheField)
{
    // The file has to exist before the page opens, as this case is about a key found, not one
    // entered.
    ASSERT_EQ(OpenRouterKey::save("sk-or-v1-there", places), OpenRouterKey::Saved::saved);
    atKeyPage();
    EXPECT_FALSE(shown("keyRow"));
    EXPECT_TRUE(shown("keyConfirm"));
}

TEST_F(OnboardingTest, LanguageCardsStoreTheNarrationAtOnce)
{
    atKeyPage();
    QAbstractButton *english = flow->languageCard(DeviceManager::Narration::english);
    QAbstractButton *hindi = flow->languageCard(DeviceManager::Narration::hindi);
    EXPECT_TRUE(english->isChecked());
    EXPECT_FALSE(hindi->isChecked());
    QTest::mouseClick(hindi, Qt::LeftButton);
    EXPECT_EQ(manager->narration(), DeviceManager::Narration::hindi);
    EXPECT_EQ(defaults->stringValue("narration"), "हिं");
    EXPECT_TRUE(hindi->isChecked());
    EXPECT_FALSE(english->isChecked());
    // A lone checkable button would switch off on a second click, leaving no language chosen.
    QTest::mouseClick(hindi, Qt::LeftButton);
    EXPECT_TRUE(hindi->isChecked()) << "the chosen card stays chosen";
    QTest::mouseClick(english, Qt::LeftButton);
    EXPECT_EQ(manager->narration(), DeviceManager::Narration::english);
    EXPECT_FALSE(hindi->isChecked());
}

TEST_F(OnboardingTest, PagesFollowTheCamerasTheControllerFinds)
{
    open();
    flow->advance();
    settle();
    EXPECT_TRUE(shown("scanning"));
    EXPECT_FALSE(shown("countLine"));
    // The feeds arrive while the page is open, so it has to change over without a new step.
    wall({"A", "B", "C", "D", "E", "F"});
    EXPECT_FALSE(shown("scanning"));
    auto *count = flow->page()->findChild<TextBlock *>("countLine");
    ASSERT_TRUE(count && shown("countLine"));
    EXPECT_EQ(count->plainText(), "6 CAMERAS ONLINE — THAT'S YOUR HOME, LIVE.");
    auto *row = flow->page()->findChild<PreviewRow *>("previewRow");
    ASSERT_TRUE(row);
    QStringList codes;
    for (PreviewCell *cell : row->cells())
        codes << cell->feed()->shortCode();
    EXPECT_EQ(codes, (QStringList{"NET-01", "NET-02", "NET-03", "NET-04"})) << "the first four in wall order";

    // The first camera goes: its cell shrinks out while the others slide left.
    QList<CameraFeed *> rest = manager->feeds();
    // Taken out of the list but still alive. The shrinking cell goes on pointing at it, so it is
    // deleted by hand further down, once that cell has been destroyed.
    CameraFeed *gone = rest.takeFirst();
    PreviewCell *leaving = row->cells().first();
    PreviewCell *second = row->cells()[1];
    manager->setFeeds(rest);
    // The list drops the leaving cell at once and takes in the next camera: A, B, C, D becomes B,
    // C, D, E. The old cell lives on as a child widget until its animation ends.
    EXPECT_EQ(row->cells().size(), 4);
    EXPECT_EQ(row->cells().first()->feed(), rest.first());
    EXPECT_TRUE(leaving->leaving());
    AnimationClock::shared().advance(0.1);
    // After 0.1 s the second cell is under way: it has left its old place but not yet reached the
    // left edge.
    EXPECT_GT(second->x(), 0);
    EXPECT_LT(second->x(), 160);
    settle();
    // Objects released with deleteLater wait for the event loop, which does not run here, so the
    // pending deletions are carried out by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(second->x(), 0);
    EXPECT_EQ(row->findChildren<PreviewCell *>().size(), 4) << "the leaving cell is gone";
    delete gone;
    EXPECT_EQ(count->plainText(), "5 CAMERAS ONLINE — THAT'S YOUR HOME, LIVE.");
    EXPECT_EQ(OnboardingView::countLine(1), "1 CAMERA ONLINE — THAT'S YOUR HOME, LIVE.");
    EXPECT_EQ(OnboardingView::phoneLine({}), "ENABLE WIRELESS DEBUGGING ON THE PHONE AND IT'LL APPEAR ON ITS OWN.");
    // A was removed above, which leaves B as the first.
    EXPECT_EQ(OnboardingView::phoneLine(manager->feeds()), "ALREADY LINKED: B — IT FOUND ITSELF.") << "the first network feed";
    EXPECT_NE(OnboardingView::opticsLede(true), OnboardingView::opticsLede(false));

    const auto rows = OnboardingView::shortcuts();
    QStringList keys;
    for (const auto &r : rows)
        keys << r.first;
    EXPECT_EQ(keys, (QStringList{"G", "F", "S", "R", "1–9"}));
}

TEST(AndroidIcon, AlwaysFiftyTwoByFortyEightWithTheDomeOverTheAntennas)
{
    AndroidIcon icon;
    EXPECT_EQ(icon.size(), QSize(52, 48));
    const QRectF body = AndroidIcon::body().boundingRect();
    EXPECT_GE(body.left(), 0);
    EXPECT_LE(body.right(), 52);
    EXPECT_GE(body.top(), 0);
    // The middle of the 48 high icon is 24; the body reaches 13.5 below it, to 37.5.
    EXPECT_NEAR(body.bottom(), 24 + 13.5, 0.01);
    // The eyes sit on the head, 13 apart, centred one below the middle.
    const QRectF eyes = AndroidIcon::eyes().boundingRect();
    EXPECT_NEAR(eyes.center().x(), 26, 1e-9);
    EXPECT_NEAR(eyes.center().y(), 25, 1e-9);
    // Measured between the outer edges: two eyes 5 wide with 13 between them make 23.
    EXPECT_NEAR(eyes.width(), 5 + 13 + 5, 1e-9);
}

// ---- start-up layer -----------------------------------------------------------

namespace {

class StartupLayerTest : public OnboardingTest
{
protected:
    void TearDown() override
    {
        // The window works on the manager, which the base tears down, so it is released first.
        root.reset();
        OnboardingTest::TearDown();
    }
    RootView &launch()
    {
        // Ends the previous window before building the next, as a real restart would; plain
        // assignment would let the two overlap.
        root.reset();
        root = std::make_unique<RootView>(manager.get());
        // The hooks are set between construction and show, so start-up must not call them before
        // the window is shown.
        root->startupHooks().bootController = [this] { ++boots; };
        root->startupHooks().sounds = {};
        root->resize(1440, 900);
        root->show();
        return *root;
    }
    std::unique_ptr<RootView> root;
};

} // namespace

TEST_F(StartupLayerTest, FirstLaunchShowsTheFirstRunThenEveryLaunchTheBootOverlay)
{
    launch();
    ASSERT_TRUE(root->onboarding());
    EXPECT_FALSE(root->bootOverlay());
    EXPECT_EQ(boots, 0) << "the first run starts the controller itself";
    EXPECT_EQ(root->layerState().onboarded, false);
    QTest::mouseClick(root->onboarding()->skipButton(), Qt::LeftButton);
    // Skipping on the welcome page boots once in all, as no earlier step has done so.
    EXPECT_EQ(boots, 1);
    EXPECT_TRUE(root->onboarded());
    EXPECT_EQ(defaults->boolValue(RootView::onboardedKey), true);
    EXPECT_FALSE(root->bootOverlay()) << "no boot overlay after the first run";
    // The first run fades out over 0.8 s.
    AnimationClock::shared().advance(0.4);
    EXPECT_TRUE(root->layer(RootView::Layer::firstRun)->isVisible());
    // 0.4 + 0.5 = 0.9 s, past the end of the fade; at 0.4 s it was half done.
    AnimationClock::shared().advance(0.5);
    EXPECT_FALSE(root->layer(RootView::Layer::firstRun)->isVisible());

    // The next launch: the boot overlay plays, the controller boots at once.
    reopenDefaults();
    // Set back so that the next count belongs to the second launch alone.
    boots = 0;
    launch();
    EXPECT_FALSE(root->onboarding());
    ASSERT_TRUE(root->bootOverlay());
    EXPECT_EQ(boots, 1);
    // Two clocks again: the delay carries the overlay to its end at 2.25 s, and the animation
    // clock then runs the fade. The layer therefore stays visible for a while after bootVisible
    // has turned false.
    delay.advance(2.249);
    EXPECT_TRUE(root->bootVisible());
    delay.advance(0.001);
    EXPECT_FALSE(root->bootVisible());
    AnimationClock::shared().advance(0.35);
    EXPECT_TRUE(root->layer(RootView::Layer::bootOverlay)->isVisible()) << "fading out over 0.7 s";
    AnimationClock::shared().advance(0.4);
    EXPECT_FALSE(root->layer(RootView::Layer::bootOverlay)->isVisible());
    // With the deck as the last visible layer, neither start-up layer is left on top of it.
    EXPECT_EQ(RootView::visibleLayers(root->layerState()).last(), RootView::Layer::deck);
}

TEST_F(OnboardingTest, CameraCellsShowLivePicturesOrConnecting)
{
    open();
    flow->advance();
    settle();
    CameraFeed *net = wall({"A"}).first();
    // The manager is the parent, but the test deletes this feed itself at the end; a deleted
    // QObject removes itself from its parent, so it is not deleted twice.
    auto *local = new CameraFeed(CaptureDevice{"usb-1", "Desk", "/dev/video0"}, 1, &clock, manager.get());
    manager->setFeeds({net, local});
    settle();
    auto *row = flow->page()->findChild<PreviewRow *>("previewRow");
    ASSERT_TRUE(row);
    ASSERT_EQ(row->cells().size(), 2);
    PreviewCell *netCell = row->cells()[0];
    PreviewCell *localCell = row->cells()[1];

    // Each cell asks its feed for a picture of its own size: without a
    // viewer a local camera makes no display pictures at all.
    const QSize wanted = (QSizeF(150, 90) * netCell->devicePixelRatioF()).toSize();
    // The request is in device pixels: 150 × 90 at a ratio of 1, 300 × 180 at a ratio of 2.
    EXPECT_EQ(net->shownSize(), wanted);
    EXPECT_EQ(local->shownSize(), wanted);

    // Counts the pixels that pass the test. QRect's right and bottom are the last pixels inside,
    // hence <= in both loops.
    auto litIn = [](const QImage &shot, const QRect &area, auto &&test) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += test(shot.pixelColor(x, y)) ? 1 : 0;
        return n;
    };
    // Spans x 30 to 119 and y 35 to 54, 1800 pixels around the centre of the cell, where the
    // connecting text is drawn.
    const QRect middle(30, 35, 90, 20);
    const auto notBlack = [](const QColor &c) { return c.red() + c.green() + c.blue() > 60; };
    // The network camera without a picture says it is connecting; the local
    // one is black until its first frame.
    EXPECT_GT(litIn(netCell->grab().toImage(), middle, notBlack), 20) << "CONNECTING… is drawn";
    EXPECT_EQ(litIn(localCell->grab().toImage(), middle, notBlack), 0);

    QImage red(320, 180, QImage::Format_RGB32);
    red.fill(QColor(220, 30, 30));
    net->setDisplayImage(red);
    local->setDisplayImage(red);
    // The limits leave room around the fill of 220, 30, 30 for small colour changes in scaling and
    // drawing.
    const auto isRed = [](const QColor &c) { return c.red() > 180 && c.green() < 80; };
    for (PreviewCell *cell : {netCell, localCell}) {
        const QImage shot = cell->grab().toImage();
        EXPECT_EQ(litIn(shot, middle, isRed), middle.width() * middle.height()) << "the live picture fills the cell";
    }

    // Leaving the page gives the pictures back.
    flow->hide();
    // An empty size stands for no request, so hidden cells do not keep feeds making pictures.
    EXPECT_TRUE(net->shownSize().isEmpty());
    EXPECT_TRUE(local->shownSize().isEmpty());
    flow->show();
    EXPECT_EQ(local->shownSize(), wanted);
    // Now the cell goes while the page stays open. It has to finish leaving and be destroyed
    // before its request is checked, and the feed is deleted last because the cell refers to it.
    manager->setFeeds({net});
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(local->shownSize().isEmpty()) << "a cell that left withdraws its request";
    delete local;
}

TEST(ShortcutRow, KeyCapAndLabelSitOnOneBaseline)
{
    const std::pair<QString, QString> rows[] = {{"G", "grid ↔ spotlight"}, {"S", "capture a frame"}, {"1–9", "jump to a camera"}};
    for (const auto &[key, label] : rows) {
        // The row comes without a parent, so the unique_ptr is its sole owner.
        std::unique_ptr<QWidget> row(OnboardingParts::shortcutRow(key, label));
        row->resize(400, row->sizeHint().height());
        // The label is found by its brightness, so the row needs a black ground whatever palette
        // the system has.
        QPalette dark = row->palette();
        dark.setColor(QPalette::Window, Qt::black);
        row->setPalette(dark);
        row->setAutoFillBackground(true);
        row->show();
        const QImage shot = row->grab().toImage();
        auto *text = row->findChild<TextBlock *>();
        ASSERT_TRUE(text);
        QWidget *cap = nullptr;
        // Takes the direct child that is not the label; with more such children the last one would
        // win.
        for (QWidget *w : row->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (w != text)
                cap = w;
        ASSERT_TRUE(cap);
        // The lowest row of ink: dark letters on the green cap, light ones in the label.
        auto bottom = [&](QRect area, auto &&ink) {
            // Keeps the last matching row, going from top to bottom. -1 means no ink was found,
            // and the checks below refuse it; otherwise two failed searches would agree with each
            // other.
            int lowest = -1;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if (ink(QColor(shot.pixel(x, y))))
                        lowest = y;
            return lowest;
        };
        const int capInk = bottom(cap->geometry(), [](const QColor &c) { return c.green() < 90; });
        // The label's first letter only: capitals and digits rest on the baseline.
        const QRect first(text->x(), text->y(), 7, text->height());
        const int labelInk = bottom(first, [](const QColor &c) { return qGray(c.rgb()) > 60; });
        ASSERT_GE(capInk, 0);
        ASSERT_GE(labelInk, 0);
        // One pixel of play allows for the smoothed edges of two texts drawn in different styles.
        EXPECT_NEAR(capInk, labelInk, 1) << label.toStdString();
    }
}
