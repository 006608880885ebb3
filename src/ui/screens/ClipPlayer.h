#pragma once
#include <QImage>
#include <QObject>
#include <QString>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// Plays an MP4 on its own decode thread, in real time. The newest picture is
// handed to the main thread, where frameChanged() tells the view to paint it;
// pictures the view has not taken yet are replaced, never queued.
class ClipPlayer final : public QObject
{
    Q_OBJECT
public:
    explicit ClipPlayer(QObject *parent = nullptr);
    ~ClipPlayer() override;

    // Opens the file (blocking only for the header) and starts the thread;
    // false when it cannot be played.
    bool open(const QString &path, bool autoplay = true);
    void play();
    void pause();
    void seek(double seconds);
    // Stops the thread; the player can be destroyed or reopened after.
    void stop();

    bool isPlaying() const;
    double duration() const { return m_duration; }
    QSize videoSize() const { return m_size; }
    // Time of the picture now shown.
    double position() const { return m_position; }
    QImage frame() const { return m_frame; }

signals:
    void frameChanged();
    void playingChanged();

private:
    void run(QString path, bool autoplay);
    void publish(QImage image, double seconds);

    std::thread m_thread;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_quit = false;
    bool m_playing = false;
    std::optional<double> m_seekTo;
    // Newest picture waiting for the main thread.
    QImage m_pending;
    double m_pendingSeconds = 0;
    bool m_posted = false;

    double m_duration = 0;
    QSize m_size;
    double m_position = 0;
    QImage m_frame;
};
