#pragma once
#include "feeds/Clip.h"
#include "ui/screens/EvidenceViewer.h"
#include <optional>

class ClipPlayer;
class FlatButton;
class QLabel;
class QSlider;

// One saved clip over the whole window, played by our own decode thread.
// A sealed clip is never played from its saved file: a worker decrypts it
// into the vault's private folder first, and that copy goes when the viewer
// leaves the screen.
class ClipViewer final : public EvidenceViewer
{
    Q_OBJECT
public:
    enum class State { preparing, decrypting, playing, unavailable };
    Q_ENUM(State)

    ClipViewer(const Clip &clip, DeviceManager *manager, QWidget *parent = nullptr);
    ~ClipViewer() override;
    static void mount(RootView &root);

    // "AUTO · 12S"
    static QString triggerText(const Clip &clip);

    State state() const { return m_state; }
    // The file being played: the saved clip or the private copy.
    std::optional<QString> playPath() const { return m_playPath; }
    std::optional<QString> tempPath() const { return m_tempPath; }
    ClipPlayer *player() const { return m_player; }
    FlatButton *playButton() const { return m_play; }
    QSlider *seekBar() const { return m_seek; }
    QString timeText() const;

    void remove() override;
    // Pauses playback and removes any private copy; the viewer is leaving.
    void leave();

signals:
    void stateChanged();

private:
    void prepared(std::optional<QString> path, bool sealed);
    void setState(State state);
    void syncControls();

    Clip m_clip;
    State m_state = State::preparing;
    bool m_left = false;
    std::optional<QString> m_playPath;
    std::optional<QString> m_tempPath;
    ClipPlayer *m_player;
    QWidget *m_screen;
    QWidget *m_controls;
    FlatButton *m_play;
    QSlider *m_seek;
    QLabel *m_time;
};
