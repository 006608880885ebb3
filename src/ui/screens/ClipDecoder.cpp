#include "ui/screens/ClipDecoder.h"
#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

struct ClipDecoder::Impl
{
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    SwsContext *sws = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    int stream = -1;
    double timeBase = 0;
    double duration = 0;
    bool drained = false;

    ~Impl()
    {
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    double secondsOf(const AVFrame *f) const
    {
        const int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        return ts == AV_NOPTS_VALUE ? 0 : ts * timeBase;
    }

    // The next decoded frame into `frame`; false at the end or on an error.
    bool decodeNext()
    {
        for (;;) {
            const int r = avcodec_receive_frame(codec, frame);
            if (r == 0)
                return true;
            if (r != AVERROR(EAGAIN) || drained)
                return false;
            const int read = av_read_frame(format, packet);
            if (read < 0) {
                drained = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (packet->stream_index == stream)
                avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
        }
    }

    QImage convert()
    {
        const int w = frame->width, h = frame->height;
        if (w <= 0 || h <= 0)
            return {};
        sws = sws_getCachedContext(sws, w, h, AVPixelFormat(frame->format), w, h, AV_PIX_FMT_BGRA, SWS_BILINEAR,
                                   nullptr, nullptr, nullptr);
        if (!sws)
            return {};
        QImage image(w, h, QImage::Format_RGB32);
        uint8_t *dst[4] = {image.bits(), nullptr, nullptr, nullptr};
        const int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
        sws_scale(sws, frame->data, frame->linesize, 0, h, dst, dstStride);
        return image;
    }
};

ClipDecoder::ClipDecoder() = default;
ClipDecoder::~ClipDecoder() = default;

bool ClipDecoder::open(const QString &path)
{
    auto impl = std::make_unique<Impl>();
    if (avformat_open_input(&impl->format, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return false;
    if (avformat_find_stream_info(impl->format, nullptr) < 0)
        return false;
    const AVCodec *dec = nullptr;
    impl->stream = av_find_best_stream(impl->format, AVMEDIA_TYPE_VIDEO, -1, -1, &dec, 0);
    if (impl->stream < 0 || !dec)
        return false;
    AVStream *st = impl->format->streams[impl->stream];
    impl->codec = avcodec_alloc_context3(dec);
    if (!impl->codec || avcodec_parameters_to_context(impl->codec, st->codecpar) < 0)
        return false;
    impl->codec->thread_count = 0;
    if (avcodec_open2(impl->codec, dec, nullptr) < 0)
        return false;
    impl->packet = av_packet_alloc();
    impl->frame = av_frame_alloc();
    if (!impl->packet || !impl->frame)
        return false;
    impl->timeBase = av_q2d(st->time_base);
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        impl->duration = st->duration * impl->timeBase;
    else if (impl->format->duration > 0)
        impl->duration = impl->format->duration / double(AV_TIME_BASE);
    d = std::move(impl);
    return true;
}

bool ClipDecoder::isOpen() const
{
    return d != nullptr;
}

double ClipDecoder::duration() const
{
    return d ? d->duration : 0;
}

QSize ClipDecoder::size() const
{
    return d ? QSize(d->codec->width, d->codec->height) : QSize();
}

std::optional<ClipDecoder::Picture> ClipDecoder::next()
{
    if (!d || !d->decodeNext())
        return std::nullopt;
    Picture p{d->convert(), d->secondsOf(d->frame)};
    av_frame_unref(d->frame);
    if (p.image.isNull())
        return std::nullopt;
    return p;
}

std::optional<ClipDecoder::Picture> ClipDecoder::seek(double seconds)
{
    if (!d)
        return std::nullopt;
    if (!std::isfinite(seconds))
        seconds = 0;
    // The last picture starts a frame before the end.
    seconds = std::clamp(seconds, 0.0, std::max(0.0, d->duration - 0.05));
    const int64_t target = d->timeBase > 0 ? int64_t(seconds / d->timeBase) : 0;
    if (av_seek_frame(d->format, d->stream, target, AVSEEK_FLAG_BACKWARD) < 0)
        return std::nullopt;
    avcodec_flush_buffers(d->codec);
    d->drained = false;
    // Decode forward from the key frame to the target.
    const double frameSlack = 0.001;
    while (d->decodeNext()) {
        const double t = d->secondsOf(d->frame);
        if (t + frameSlack >= seconds) {
            Picture p{d->convert(), t};
            av_frame_unref(d->frame);
            return p;
        }
        av_frame_unref(d->frame);
    }
    return std::nullopt;
}
