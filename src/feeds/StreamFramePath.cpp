#include "feeds/StreamFramePath.h"
#include "feeds/BgraFrames.h"
#include "feeds/CameraFeed.h"
#include "feeds/DecodeSize.h"
#include "feeds/ExifOrientation.h"
#include "feeds/NightVision.h"

StreamFramePath::StreamFramePath(CameraFeed *feed) : feed(feed), jpeg(feed->framePool()) {}

void StreamFramePath::restart()
{
    netBuffer.clear();
    h264Decoder.reset();
    jpeg.restart();
}

void StreamFramePath::useH264()
{
    h264Decoder = std::make_unique<H264StreamDecoder>();
    h264Decoder->onPicture = [this](const FramePtr &picture) { showDecoded(picture); };
}

void StreamFramePath::consume(QByteArrayView chunk)
{
    if (h264Decoder) {
        h264Decoder->feed(chunk);
        return;
    }
    QByteArray latest = netBuffer.push(chunk);
    if (latest.isEmpty())
        return;
    // One look at its markers: a picture the budget refuses at any size it
    // could be decoded at is dropped here, before a decode is tried, and
    // every step after works from what this look found.
    std::optional<JpegBudget::Header> header = jpeg.readHeader(latest);
    if (!header || !JpegBudget::decodes(*header, 0))
        return;
    ++decodesTried;
    // A picture stored sideways is decoded as it is stored, at the size
    // its upright picture is needed at, and turned once decoded: the kept
    // bytes stay as they came and their readers turn what they decode.
    const int orientation = ExifOrientation::read(latest);
    const QSize upright = ExifOrientation::turned(header->size, orientation);
    if (const QSize shownNeed = feed->decodeNeed(false);
        !shownNeed.isEmpty() && showPlanes(latest, *header, orientation, shownNeed))
        return;
    const QSize need = ExifOrientation::turned(feed->decodeNeed(measuresNext()), orientation);
    FramePool &pool = *feed->framePool();
    // Turned in the buffer it was decoded into (the stored and upright
    // pictures take the same bytes): never a second picture.
    FramePtr frame = ExifOrientation::upright(jpeg.decode(latest, *header, need, &pool), orientation, pool);
    if (!frame)
        return;
    feed->keepPicture(frame, latest, nullptr, upright);
    show(frame);
}

bool StreamFramePath::showPlanes(const QByteArray &bytes, const JpegBudget::Header &header, int orientation,
                                 QSize need)
{
    const QSize source = header.size;
    const QSize upright = ExifOrientation::turned(source, orientation);
    // Only a picture decoded at full size to be shown smaller: a scaled
    // decode is cheaper still, and the grid and a clip read BGRA at the
    // decoded size.
    if (DecodeSize::jpegFactor(upright, need) != DecodeSize::Factor{})
        return false;
    const QSize size = feed->displaySize(upright);
    if (size == upright)
        return false;
    // Once the picture's scans have been read, whatever fails, it is dropped
    // rather than decoded a second time.
    bool scansRead = false;
    const std::optional<FrameScaler::Planes> planes = jpeg.decodePlanes(bytes, header, &scansRead);
    if (!planes || planes->size != source)
        return scansRead;
    FramePool &pool = *feed->framePool();
    FramePtr shown = ExifOrientation::upright(
        displayScaler.toBgra(*planes, ExifOrientation::turned(size, orientation), pool), orientation, pool);
    if (!shown)
        return true;
    // The grid reads what a picture decoded for it alone would be, so its
    // readings compare whatever size the tile has; no full-size picture is
    // made for it.
    FramePtr gridFrame;
    if (measuresNext()) {
        const QSize gridSize = DecodeSize::scaled(
            source, DecodeSize::jpegFactor(source, ExifOrientation::turned(DecodeSize::measureNeed, orientation)));
        gridFrame = ExifOrientation::upright(measurePlanesScaler.toBgra(*planes, gridSize, pool), orientation, pool);
        if (!gridFrame)
            return true;
    }
    // Kept at the size shown: readers that need more decode the JPEG.
    feed->keepPicture(shown, bytes, nullptr, upright);
    show(shown, false, gridFrame);
    return true;
}

void StreamFramePath::showDecoded(const FramePtr &picture)
{
    // The decoder's picture is full size by nature: converted and scaled
    // once, straight into the size needed.
    const QSize source(picture->width(), picture->height());
    const bool measured = measuresNext();
    const QSize need = feed->decodeNeed(measured);
    // A picture that is only shown goes straight to the size it is shown at.
    const QSize covered = DecodeSize::cover(source, need);
    const QSize size = measured || need.isEmpty() ? covered : feed->displaySize(covered);
    // A scaler per size: the two sizes alternate, and a scaler rebuilds its
    // tables whenever its size changes.
    FramePtr frame = picture->format() == Frame::Format::BGRA && size == source
        ? picture
        : (measured ? measureScaler : scaler).toBgra(*picture, size, *feed->framePool());
    if (!frame)
        return;
    feed->keepPicture(frame, {}, picture);
    show(frame);
}

void StreamFramePath::show(const FramePtr &frame, bool scales, const FramePtr &measuredApart)
{
    // The view draws its copy unscaled: it is scaled here, on this thread,
    // to the pixels it is shown at. The kept and measured frames stay as
    // they were made.
    FramePtr picture = frame;
    const QSize source(frame->width(), frame->height());
    if (const QSize size = scales ? feed->displaySize(source) : source; size != source)
        if (FramePtr scaled = (measuresNext() ? measureDisplayScaler : displayScaler)
                                  .toBgra(*frame, size, *feed->framePool()))
            picture = std::move(scaled);
    QImage shown = BgraFrames::image(picture);
    if (shown.isNull())
        return;
    if (nightOn) {
        // Rendered into a second pooled buffer: the kept frame stays plain.
        const auto night = feed->framePool()->take(picture->width(), picture->height());
        if (night && NightVision::renderInto(shown, *night, NightVision::display))
            shown = BgraFrames::image(night);
    }
    feed->countShownFrame();
    feed->offerDisplay(shown, true);
    // Measurement sees the decoded frame, never the night-rendered one.
    if (measuresNext()) {
        if (measuredApart)
            feed->measureApart(measuredApart);
        else
            feed->ingest(frame);
    }
    ++netFrameIdx;
}
