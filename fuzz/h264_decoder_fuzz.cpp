// The whole /h264 body path as a feed runs it: records, parameter sets,
// decoder rebuilds and libavcodec on arbitrary bytes, each picture taken
// without a copy and converted and scaled once into the size the feed asks
// for. Nothing may crash or leak.
//
// Input: reads of the body, each a byte giving its length (1 + byte % 251)
// and then its bytes.
#include "Check.h"
#include "feeds/DecodeSize.h"
#include "feeds/FramePool.h"
#include "feeds/FrameScaler.h"
#include "feeds/H264StreamDecoder.h"
#include <cstdint>
#include <cstdlib>
extern "C" {
#include <libavutil/log.h>
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
    (void)quiet;
    const auto pool = FramePool::create();
    FrameScaler scaler;
    FrameScaler measureScaler;
    unsigned shown = 0;
    H264StreamDecoder decoder;
    decoder.onPicture = [&](const FramePtr &picture) {
        check(picture && picture->isValid()
                && (picture->format() == Frame::Format::I420 || picture->format() == Frame::Format::BGRA));
        const QSize source(picture->width(), picture->height());
        const bool measured = shown++ % 5 == 0;
        // No view looks at the feed: the grid's size on measured pictures, a thumbnail's between.
        const QSize out = DecodeSize::cover(source, DecodeSize::need({}, 1.0, false, measured));
        if (picture->format() == Frame::Format::BGRA && out == source)
            return;
        const FramePtr frame = (measured ? measureScaler : scaler).toBgra(*picture, out, *pool);
        check(frame && frame->format() == Frame::Format::BGRA && frame->width() == out.width()
                && frame->height() == out.height());
    };
    size_t pos = 0;
    while (pos < size) {
        const size_t want = 1 + data[pos] % 251;
        ++pos;
        const size_t n = want < size - pos ? want : size - pos;
        decoder.feed(QByteArrayView(reinterpret_cast<const char *>(data + pos), qsizetype(n)));
        pos += n;
    }
    return 0;
}
