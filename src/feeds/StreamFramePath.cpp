#include "feeds/StreamFramePath.h"
#include "feeds/BgraFrames.h"
#include "feeds/CameraFeed.h"
#include "feeds/ExifOrientation.h"
#include "feeds/NightVision.h"

StreamFramePath::StreamFramePath(CameraFeed *feed) : feed(feed) {}

void StreamFramePath::restart()
{
    netBuffer.clear();
    h264Decoder.reset();
}

void StreamFramePath::useH264()
{
    h264Decoder = std::make_unique<H264StreamDecoder>();
    h264Decoder->onPixelBuffer = [this](const FramePtr &frame) { show(frame); };
}

void StreamFramePath::consume(QByteArrayView chunk)
{
    if (h264Decoder) {
        h264Decoder->feed(chunk);
        return;
    }
    // Turned upright before anything reads it, so every picture made from
    // these bytes stands the right way up.
    const QByteArray latest = ExifOrientation::upright(netBuffer.push(chunk));
    if (latest.isEmpty())
        return;
    if (FramePtr frame = jpeg.decode(latest))
        show(frame);
}

void StreamFramePath::show(const FramePtr &frame)
{
    QImage shown = BgraFrames::image(frame);
    if (shown.isNull())
        return;
    if (nightOn) {
        QImage night = shown;
        NightVision::apply(night, NightVision::display);
        if (!night.isNull())
            shown = night;
    }
    feed->countShownFrame();
    QMetaObject::invokeMethod(feed, [f = feed, shown] {
        if (f->status() != CameraFeed::Status::live)
            f->setStatus(CameraFeed::Status::live);
        f->setDisplayImage(shown);
    }, Qt::QueuedConnection);
    // Measurement sees the decoded frame, never the night-rendered one.
    if (++netFrameIdx % 5 == 0)
        feed->ingest(frame);
}
