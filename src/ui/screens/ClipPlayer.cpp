/*
 * Decodes a clip on a private thread and paces its pictures by a steady clock. open() probes the
 * file on the caller's thread, then starts run(), which sleeps on m_wake until it is told to play,
 * seek or quit. The controls only change flags under m_lock and wake that thread; pictures come
 * back through publish(), which queues one call at a time to the player's own thread. Signals are
 * emitted with m_lock released, because listeners may call isPlaying(), which takes the same
 * non-recursive mutex.
 */
#include "ui/screens/ClipPlayer.h"
#include "ui/screens/ClipDecoder.h"
#include <QPointer>
#include <chrono>

ClipPlayer::ClipPlayer(QObject *parent) : QObject(parent) {}

ClipPlayer::~ClipPlayer()
{
    stop();
}

bool ClipPlayer::open(const QString &path, bool autoplay)
{
    stop();
    // Read the header here so a file that cannot be played is known at once.
    ClipDecoder probe;
    if (!probe.open(path))
        return false;
    m_duration = probe.duration();
    m_size = probe.size();
    m_position = 0;
    m_frame = {};
    {
        std::lock_guard guard(m_lock);
        // A finished stop() leaves this true, and a new thread would quit on its first wait.
        m_quit = false;
        m_playing = autoplay;
        m_seekTo.reset();
    }
    m_thread = std::thread([this, path, autoplay] { run(path, autoplay); });
    emit playingChanged();
    return true;
}

void ClipPlayer::stop()
{
    if (!m_thread.joinable())
        return;
    {
        // Set under the lock so that run() cannot test the flag, miss the wake and sleep on. The
        // lock is let go before join(), since the thread needs it to wake up.
        std::lock_guard guard(m_lock);
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
    const bool was = m_playing;
    m_playing = false;
    if (was)
        emit playingChanged();
}

void ClipPlayer::play()
{
    {
        std::lock_guard guard(m_lock);
        if (m_playing || !m_thread.joinable())
            return;
        // At the end, play starts over.
        if (m_duration > 0 && m_position >= m_duration - 0.1)
            m_seekTo = 0;
        m_playing = true;
    }
    m_wake.notify_all();
    emit playingChanged();
}

void ClipPlayer::pause()
{
    {
        std::lock_guard guard(m_lock);
        if (!m_playing)
            return;
        m_playing = false;
    }
    m_wake.notify_all();
    emit playingChanged();
}

void ClipPlayer::seek(double seconds)
{
    {
        std::lock_guard guard(m_lock);
        if (!m_thread.joinable())
            return;
        m_seekTo = seconds;
    }
    m_wake.notify_all();
}

bool ClipPlayer::isPlaying() const
{
    std::lock_guard guard(m_lock);
    return m_playing;
}

void ClipPlayer::publish(QImage image, double seconds)
{
    bool post = false;
    {
        std::lock_guard guard(m_lock);
        m_pending = std::move(image);
        m_pendingSeconds = seconds;
        // While a call is already queued, a newer picture only overwrites m_pending, so three
        // pictures decoded during one busy moment of the main thread cause one frameChanged() with
        // the last of them.
        post = !m_posted;
        m_posted = true;
    }
    if (!post)
        return;
    QPointer<ClipPlayer> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            {
                std::lock_guard guard(self->m_lock);
                self->m_frame = std::move(self->m_pending);
                self->m_pending = {};
                self->m_position = self->m_pendingSeconds;
                self->m_posted = false;
            }
            emit self->frameChanged();
        },
        Qt::QueuedConnection);
}

void ClipPlayer::run(QString path, bool autoplay)
{
    using Steady = std::chrono::steady_clock;
    ClipDecoder decoder;
    if (!decoder.open(path))
        return;
    // Show the first picture even when paused.
    double shown = 0;
    if (auto first = decoder.next()) {
        shown = first->seconds;
        publish(std::move(first->image), first->seconds);
    }
    Steady::time_point start = Steady::now();
    double startSeconds = shown;
    bool wasPlaying = autoplay;
    for (;;) {
        std::unique_lock guard(m_lock);
        // A seek also ends the wait while paused, so the sought picture is shown without starting
        // play.
        m_wake.wait(guard, [this] { return m_quit || m_seekTo || m_playing; });
        if (m_quit)
            return;
        if (m_seekTo) {
            const double to = *m_seekTo;
            m_seekTo.reset();
            guard.unlock();
            auto p = decoder.seek(to);
            if (p) {
                startSeconds = shown = p->seconds;
                publish(std::move(p->image), p->seconds);
            }
            start = Steady::now();
            continue;
        }
        if (!wasPlaying) {
            // Resume from the picture shown, not from where play first began.
            start = Steady::now();
            startSeconds = shown;
        }
        wasPlaying = m_playing;
        guard.unlock();

        auto p = decoder.next();
        if (!p) {
            // The end: hold the last picture, paused.
            guard.lock();
            // The thread stays alive here, so a later seek() or play() can go on with the same
            // decoder.
            m_playing = false;
            wasPlaying = false;
            guard.unlock();
            QPointer<ClipPlayer> self(this);
            QMetaObject::invokeMethod(this, [self] { if (self) emit self->playingChanged(); }, Qt::QueuedConnection);
            continue;
        }
        // Times are measured from the last anchor and not from the previous picture, so small
        // delays do not add up: with startSeconds 2.0, a picture at 2.5 is due half a second after
        // start.
        const auto due = start + std::chrono::duration_cast<Steady::duration>(
                                     std::chrono::duration<double>(std::max(0.0, p->seconds - startSeconds)));
        guard.lock();
        // Wait for the picture's moment; a pause, seek or stop cuts it short.
        const bool interrupted = m_wake.wait_until(guard, due, [this] { return m_quit || m_seekTo || !m_playing; });
        if (m_quit)
            return;
        guard.unlock();
        if (!interrupted || !m_seekTo) {
            shown = p->seconds;
            publish(std::move(p->image), p->seconds);
        }
        if (interrupted && !m_playing)
            wasPlaying = false;
    }
}
