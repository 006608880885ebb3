#pragma once
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include "feeds/SceneMemory.h"
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

class Clock;

// What the console knows of one camera's life, kept in one place for as
// long as the camera is on the wall and gone with it: its pace, its silences
// and how much of them was the console's own retry wait, its people held
// through a stop, its animals' names and the monitoring pass's own marks.
// Every duration here is read on the clock's steady time, never the wall's.
//
// The pace part is fed by the camera's frame and stream threads and read
// anywhere (its own lock); the rest lives on the main thread.
class CameraWatch
{
public:
    explicit CameraWatch(const Clock *clock) : clock(clock) {}
    CameraWatch(const CameraWatch &) = delete;
    CameraWatch &operator=(const CameraWatch &) = delete;

    qint64 nowMs() const;

    // ---- Pace (any thread) -------------------------------------------------
    // A new picture came now.
    void pictureKept(qint64 atMs);
    // The camera stopped being live, or its stream was opened anew: the gap
    // up to its next picture is the console's doing, not the camera's pace.
    void paceBroken();
    // A connection is asked for. The wait for its first picture is the
    // console's, unless the console asks again at once after cutting a
    // silence of the camera's own (`afterOwnCut`, see silenceCut).
    void connectionOpened(bool afterOwnCut);
    // The console cut a connection that had shown pictures for its silence:
    // the camera may be making a pause longer than it allowed. Asked again at
    // once, the first picture back ends that pause, one of the camera's own
    // and no absence; a failed attempt first makes the silence an outage.
    void silenceCut();
    // A connection attempt ended at `endedMs` without a picture.
    void attemptFailed(qint64 endedMs);
    // The wait before the console asks again after an attempt that failed:
    // `usualMs`, or less where the camera's grace ends sooner, so that an
    // attempt falls on the grace's end and an outage gets the same verdict
    // whatever the phase of the retries.
    qint64 retryWaitMs(qint64 usualMs) const;
    // When the newest picture came; 0 before any.
    qint64 lastPictureMs() const;
    // The longest gap the camera ended by itself (on an open connection, or
    // on the console's asking again at once after cutting its silence), at
    // least twice in the last two minutes: the pauses it usually makes. 0
    // until two gaps are known.
    qint64 usualLongestGapMs() const;
    // How old its newest picture may grow before it counts as frozen: three
    // usual longest gaps, kept within 3 s to 10 s (10 s until it is known).
    qint64 frozenAfterMs() const;
    static constexpr qint64 fastestFrozenMs = 3000;
    static constexpr qint64 slowestFrozenMs = 10000;
    // The longest silence a connection is allowed, at least `floorMs` and 2.5
    // usual longest gaps, at most three times the floor; the most while the
    // pace is still unknown and a picture came on this connection already.
    static qint64 stallLimitFor(qint64 usualGapMs, qint64 floorMs, bool pictureYet);
    qint64 stallLimitMs(bool pictureYet) const;
    // The stream's own floor of the stall limit (the one it was set up with).
    void setStallFloorMs(qint64 ms);
    // How long a camera may be away with its people still taken to be there:
    // 20 s, or more where its stall limit and pace make a stop longer to notice.
    qint64 graceMs() const;
    static constexpr qint64 shortestGraceMs = 20000;

    // ---- Stops and returns (main thread) -----------------------------------
    // Whether the last monitoring pass found it showing what is in front of it.
    bool showing() const { return shows; }
    // It stopped showing anything new; its last picture came at `lastMs`.
    void stopped(qint64 lastMs);
    // It shows again: it counts as away no longer.
    void resumed();
    // How many times it stopped: a scan begun before a stop is of a view gone.
    quint64 stops() const { return stopCount; }
    // The camera's absence in the stop that ends now: from its last picture
    // to the console's last failed attempt before its first picture back
    // (with none, to that picture), so the console's own retry wait is not
    // counted as the camera's. None when that picture ended a pause of the
    // camera's own: on its open connection within the silence allowed, or on
    // the console's asking again at once after cutting one. Main thread, on
    // its return.
    qint64 absenceMs() const;
    // What is known of the absence while it lasts, `waiting`: whether the
    // camera is between connection attempts (the wait is then not yet its).
    // None while the silence may still be a pause of its own.
    qint64 absenceSoFarMs(bool waiting) const;

    // People in view when it stopped, held until it shows again and a scan
    // confirms or clears them, or until it is away longer than its grace.
    struct Hold
    {
        int people = 0;
        bool back = false; // it came back within its grace
    };
    std::optional<Hold> hold;

    // What the vision backend keeps of it between its scans, lent to one
    // scan at a time (main thread).
    struct Vision
    {
        std::unique_ptr<SceneMemory> memory;
        // It stopped since its last scan: its memory is kept whatever its
        // age, and the next scan can confirm no one gone.
        bool held = false;
        // Counts the times its memory was dropped: a scan out meanwhile puts
        // back nothing.
        quint64 forgets = 0;
        qint64 scannedAtMs = 0; // its last scan began, steady
        void forget()
        {
            memory.reset();
            held = false;
            ++forgets;
        }
    };
    Vision vision;

    // What its animals were at its last scan.
    struct Animals
    {
        QSet<QString> last; // names
        int unnamed = 0;
        int awaiting = 0; // announced as an animal, name not yet told
    };
    Animals animals;

    // What the analyst made of it: its newest read, kept until the mission
    // changes, and what its reads are judged against (another camera's
    // reports never stand for its own).
    struct Reads
    {
        struct Read
        {
            std::optional<QString> report;
            int threat = 0;
            bool matched = false;
            std::optional<QString> subject;
            std::optional<QDateTime> at; // when it was made, as shown
        };
        struct Narrated
        {
            QString text;
            qint64 atMs = 0; // steady
        };
        std::optional<Read> newest;
        QStringList observations; // its own, oldest first, at most 6
        QString lastNarrated;
        QList<Narrated> recentNarrated;
    };
    Reads reads;

    // The monitoring pass's marks of this camera while it is watched.
    struct Loop
    {
        // Steady times.
        std::optional<qint64> motionStart; // its open motion episode
        std::optional<qint64> lastMotion;
        std::optional<qint64> lastAudioAlert;
        std::optional<bool> dark;
    };
    Loop loop;
    // What its captures left, on the steady clock, by the trigger's kind
    // (MOTION, PERSON ...): the capture that set a mark is named with it, so
    // one that saved nothing takes back only its own marks.
    struct Captures
    {
        struct Mark
        {
            qint64 atMs = 0;
            quint64 capture = 0;
        };
        struct Grid
        {
            QVector<float> grid; // brightness of its last picture saved
            quint64 capture = 0;
        };
        QHash<QString, Mark> last;
        // After a too-dark refusal: when the trigger may try again, and when
        // the refusal was last written to the log.
        QHash<QString, qint64> darkRetryAtMs;
        QHash<QString, qint64> darkLineAtMs;
        std::optional<Grid> grid;
    };
    Captures captures;
    // The number of its picture scanned last.
    std::optional<quint64> scannedPicture;
    // The monitoring pass that last found it on the wall: one that missed a
    // pass was off the wall meanwhile.
    int seenAtPass = -1;

private:
    const Clock *clock;
    mutable std::mutex lock;
    struct Gap
    {
        qint64 endMs;
        qint64 lengthMs;
    };
    // Ended within the last two minutes; the ones older than that leave
    // when the window is next read.
    mutable std::deque<Gap> gaps;
    // The two longest lengths in `gaps` and how many gaps have each, so a
    // picture costs no scan: only the last gap of either leaving calls for one.
    struct Longest
    {
        qint64 lengthMs = -1;
        int count = 0;
    };
    mutable Longest longest[2];
    mutable bool longestKnown = true;
    qint64 lastMs = 0;
    bool paceOpen = false; // the next picture ends a gap of the camera's own
    // The console cut a silence of the camera's own and asked again at once:
    // the next picture ends that gap, unless an attempt fails first.
    bool acrossCut = false;
    bool backInPause = false; // its first picture back ended a pause of its own
    qint64 failedMs = 0;   // end of the newest attempt that showed nothing
    qint64 floorMs = 10000;
    qint64 stopFromMs = 0; // its last picture before the stop
    qint64 firstBackMs = 0;
    bool shows = true;
    quint64 stopCount = 0;
    qint64 usualGapLocked(qint64 nowMs) const;
    // Whether a silence since its last picture, so long now, may still be
    // a pause of its own.
    bool inPauseLocked(qint64 silentMs, qint64 nowMs) const;
    void countLongestLocked(qint64 length) const;
    void dropOldestGapLocked() const;
};
