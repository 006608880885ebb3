// The whole /h264 body path: records, parameter sets, decoder rebuilds and
// libavcodec on arbitrary bytes. Nothing may crash or leak.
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
    H264StreamDecoder decoder;
    decoder.onPixelBuffer = [](const FramePtr &f) {
        if (!f || f->format() != Frame::Format::BGRA || !f->isValid())
            abort();
    };
    size_t pos = 0;
    while (pos < size) {
        const size_t want = 1 + data[pos] % 251;
        ++pos;
        const size_t n = want < size - pos ? want : size - pos;
        decoder.feed(QByteArrayView(reinterpret_cast<const char *>(data + pos), qsizetype(n)));
        pos += n;
        if (pos % 7 == 0)
            decoder.invalidate();
    }
    return 0;
}
