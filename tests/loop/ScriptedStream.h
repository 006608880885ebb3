#pragma once
#include "fakes/FakeClock.h"
#include "feeds/CameraFeed.h"
#include "feeds/CameraWatch.h"
#include "feeds/NetworkStream.h"
#include "feeds/StreamAttempts.h"
#include <functional>

// A network camera read as the console's stream reads it, a tenth of a
// second at a time on the fake clock: the console's connections follow the
// stream's own rules (StreamAttempts for the silence allowed and what an
// end means, the watch for the wait before asking again), the camera follows
// the test's script. Counts the connections the console opened.
class ScriptedStream
{
public:
    enum class Camera { sends, silent, refuses };

    ScriptedStream(FakeClock &clock, CameraFeed *feed, std::function<FramePtr()> picture)
        : clock(clock), feed(feed), picture(std::move(picture)), attempts(feed->watch())
    {
    }

    // A tenth of a second passes, the camera doing `now`: sending a picture,
    // holding its connection open in silence, or closing and refusing it.
    void tenth(Camera now)
    {
        clock.advance(0.1);
        const qint64 ms = clock.steadyMs();
        if (!open && ms >= retryAtMs)
            openOne(ms);
        if (!open)
            return;
        if (now == Camera::refuses) {
            attempts.ended(false);
            waitToRetry(ms);
        } else if (now == Camera::sends) {
            feed->keepPicture(picture(), {}, nullptr);
            attempts.picture(ms);
            if (feed->status() != CameraFeed::Status::live)
                feed->setStatus(CameraFeed::Status::live);
        } else if (attempts.stalled(ms)) {
            if (attempts.ended(true))
                openOne(ms);
            else
                waitToRetry(ms);
        }
    }

    int connections = 0;

private:
    void openOne(qint64 ms)
    {
        attempts.opened(ms);
        open = true;
        ++connections;
    }
    void waitToRetry(qint64 ms)
    {
        open = false;
        feed->setStatus(CameraFeed::Status::fault);
        retryAtMs = ms + feed->watch().retryWaitMs(qint64(NetworkStream::reconnectDelay * 1000));
    }

    FakeClock &clock;
    CameraFeed *feed;
    std::function<FramePtr()> picture;
    StreamAttempts attempts;
    bool open = false;
    qint64 retryAtMs = 0;
};
