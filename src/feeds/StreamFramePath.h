#pragma once
#include "feeds/Frame.h"
#include "feeds/FrameScaler.h"
#include "feeds/H264StreamDecoder.h"
#include "feeds/MjpegReassembler.h"
#include "feeds/StreamJpegDecoder.h"
#include <QByteArrayView>
#include <atomic>
#include <memory>

class CameraFeed;

// From body bytes to shown and measured frames, on the stream thread: MJPEG
// reassembly (only the newest whole JPEG of a chunk is decoded, scaled down
// by the decoder to what the picture is needed for) or the H.264 decoder
// (converted and scaled once, into that size), then the display copy scaled
// to the pixels the view shows it at and night-rendered, the frame count and every fifth frame to the feed's measurement.
// A JPEG that would be decoded at full size only to be shown smaller goes
// from its planes straight to the shown size instead, never converted whole.
// The feed keeps the newest picture for full-size readers.
class StreamFramePath
{
public:
    explicit StreamFramePath(CameraFeed *feed);

    // A new request: buffers emptied, a fresh JPEG decoder, no H.264 decoder
    // (bytes are MJPEG).
    void restart();
    // The response is H.264: a fresh decoder takes the bytes from now on.
    void useH264();
    void consume(QByteArrayView chunk);
    // Pictures shown so far, to tell a stream that only sends bytes.
    quint64 shownCount() const { return netFrameIdx; }
    // Pictures handed to the decoder so far, each once: one over the decode
    // budget at any size never is, so none of its scans is read.
    quint64 decodeCount() const { return decodesTried; }
    // The H.264 record stream broke; nothing more will come of it.
    bool broken() const { return h264Decoder && h264Decoder->broken(); }

    // Callable from any thread.
    void setNightOn(bool on) { nightOn = on; }

private:
    // `scales`: false for a picture already at the size it is shown at;
    // `measuredApart`: a picture made for the measurement alone, measured in
    // place of `frame`.
    void show(const FramePtr &frame, bool scales = true, const FramePtr &measuredApart = {});
    // Shows a JPEG that would decode at full size only to be scaled down
    // straight from its planes (or drops it when they fail); false when it
    // is not such a picture. `need` is the upright picture's.
    bool showPlanes(const QByteArray &bytes, const JpegBudget::Header &header, int orientation, QSize need);
    // The 5th, 10th, 15th … picture goes to the measurement.
    bool measuresNext() const { return (netFrameIdx + 1) % 5 == 0; }
    void showDecoded(const FramePtr &picture);

    CameraFeed *const feed;
    std::atomic<bool> nightOn{false};
    std::unique_ptr<H264StreamDecoder> h264Decoder;
    MjpegReassembler netBuffer;
    StreamJpegDecoder jpeg;
    FrameScaler scaler;
    FrameScaler measureScaler;
    // The display copy, one per source size for the same reason.
    FrameScaler displayScaler;
    FrameScaler measureDisplayScaler;
    FrameScaler measurePlanesScaler;
    quint64 netFrameIdx = 0;
    quint64 decodesTried = 0;
};
