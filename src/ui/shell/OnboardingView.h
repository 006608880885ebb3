#pragma once
#include "core/DeviceManager.h"
#include "ui/kit/Tween.h"
#include "ui/shell/StartupSounds.h"
#include <QPointer>
#include <QWidget>
#include <functional>

class CameraFeed;
class PageHost;
class FlatButton;
class KeyRouter;
class QAbstractButton;
class QLabel;
class QLineEdit;
class Ticker;
class TextBlock;

// The first-run walkthrough: five pages shown one at a time with a step
// indicator, CONTINUE (or Return) and a skip control. Leaving the first page
// starts the controller; the intelligence page stores an optional cloud key
// and picks the narration language; the flow ends through finish(), which
// plays the boot tone, starts the controller (a no-op when it already runs)
// and calls done.
class OnboardingView final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int lastStep = 4;
    // Room around each page for halos that reach past its elements.
    static constexpr int pageMargin = 28;

    // What the flow calls outside itself; tests record them.
    struct Hooks
    {
        // Starts the controller's one-time start-up without waiting for it.
        std::function<void()> bootController;
        // Restarts the analyst after a key was saved (loud: it says ONLINE).
        std::function<void()> bootAnalyst;
        StartupSounds sounds;
        // A live picture of a feed for the cameras page; a plain frame
        // painter when empty.
        std::function<QWidget *(CameraFeed *)> preview;
    };
    // The usual hooks for a controller.
    static Hooks hooksFor(DeviceManager *manager);

    enum class KeyState { none, saved, failed };

    OnboardingView(DeviceManager *manager, Hooks hooks, KeyRouter *keys, std::function<void()> done,
                   QWidget *parent = nullptr);
    ~OnboardingView() override;

    int step() const { return m_step; }
    bool revealed() const { return m_reveal; }
    KeyState keyState() const { return m_keyState; }
    bool keySaved() const { return m_keyState == KeyState::saved; }
    // Whether the intelligence page offers the key field (else it confirms).
    bool keyRowShown() const;

    // CONTINUE: the next page, or the end on the last one.
    void advance();
    // The end, from the skip control or the last page.
    void finish();
    // ENABLE AI.
    void saveKey();

    QLineEdit *keyField() const;
    QAbstractButton *continueButton() const;
    QAbstractButton *skipButton() const;
    QAbstractButton *enableButton() const;
    QAbstractButton *languageCard(DeviceManager::Narration value) const;
    QWidget *page() const;

    // Texts that depend on state, as the pages show them.
    static QString heading(int step);
    static QString continueLabel(int step);
    static QString countLine(int feeds);
    static QString phoneLine(const QList<CameraFeed *> &feeds);
    static QString opticsLede(bool authorized);
    static QList<QPair<QString, QString>> shortcuts();

    // Drawing state at a moment of the animation clock, for tests.
    double glowOpacity(double now) const { return m_glow.value(now); }
    // The current dot's share of "current" for each dot (1: green, 1.25×).
    double dotPresence(int dot, double now) const;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildPage(int step);
    QWidget *welcomePage();
    QWidget *opticsPage();
    QWidget *phonePage();
    QWidget *intelligencePage();
    QWidget *readyPage();
    void refreshKeyArea();
    void layoutChildren();
    void showStep(bool animated);

    QPointer<DeviceManager> m_manager;
    Hooks m_hooks;
    std::function<void()> m_done;
    int m_step = 0;
    bool m_reveal = false;
    bool m_finished = false;
    KeyState m_keyState = KeyState::none;

    Tween m_glow{0.04};
    QPixmap m_backdrop;
    QPixmap m_glowImage;
    FlatButton *m_skip;
    FlatButton *m_continue;
    QWidget *m_dots;
    PageHost *m_pages;
    QPointer<QLineEdit> m_keyField;
    QPointer<FlatButton> m_enable;
    QPointer<QWidget> m_keyRow;
    QPointer<TextBlock> m_keyConfirm;
    QPointer<TextBlock> m_keyFailure;
    QPointer<QAbstractButton> m_cards[2];
    Ticker *m_ticker;
};
