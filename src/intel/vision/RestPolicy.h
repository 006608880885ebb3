#pragma once
#include <QtGlobal>

// When a camera's neural detector may skip a scan. It rests only on a picture
// that has not changed, with nothing found that could yet count, and never for
// long: a still person the background has learnt (relit with them in it, or
// standing there for 14 s, or back where they stood) changes nothing, and
// only the model finds them. It reads every scan for a minute after anyone
// was reported (as long as the background may hold them), for three scans
// after a change of light, and otherwise at least every eighth.
class RestPolicy
{
public:
    // The light changed and nothing came.
    void relit(qint64 nowMs);
    // Someone or some animal was reported.
    void reported(qint64 nowMs);
    // Whether this scan rests, counted: quiet when nothing changed and the
    // last scan found nothing that could yet count, so no box of this scan
    // could count as moving.
    bool rests(bool quiet, qint64 nowMs);

private:
    qint64 awakeUntilMs = 0; // reads every scan until then
    int rested = 0;          // scans in a row it rested
};
