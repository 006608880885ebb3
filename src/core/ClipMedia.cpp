/*
 * Pulls a clip's length and one small upright still out of a video file with FFmpeg. A sealed file
 * is first turned into a plain copy, which takes the same path as any other file and is then
 * deleted. Reading opens the container, works out the length, picks a moment from it, decodes
 * forward to that moment and scales and turns the picture. Failures are not reported as errors:
 * the result keeps whatever was learned before the step that failed. No state is shared between
 * calls.
 */
#include "core/ClipMedia.h"
#include <QFile>
#include <QTransform>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {
// FFmpeg's closers take the address of a pointer and null it; here that is the deleter's own
// parameter, so the unique_ptr is unaffected.
struct InputCloser { void operator()(AVFormatContext *c) const { avformat_close_input(&c); } };
struct CodecFree { void operator()(AVCodecContext *c) const { avcodec_free_context(&c); } };
struct FrameFree { void operator()(AVFrame *f) const { av_frame_free(&f); } };
struct PacketFree { void operator()(AVPacket *p) const { av_packet_free(&p); } };
struct SwsFree { void operator()(SwsContext *s) const { sws_freeContext(s); } };
using Input = std::unique_ptr<AVFormatContext, InputCloser>;
using Codec = std::unique_ptr<AVCodecContext, CodecFree>;
using Picture = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;

double readDuration(const AVFormatContext *fmt, const AVStream *video)
{
    if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
        return double(fmt->duration) / AV_TIME_BASE;
    if (video && video->duration != AV_NOPTS_VALUE && video->duration > 0)
        return video->duration * av_q2d(video->time_base);
    // NaN marks an unknown length, which posterTime() turns into 0.
    return std::nan("");
}

// Degrees to turn the decoded picture clockwise so it shows upright.
double displayRotation(const AVStream *video)
{
    size_t size = 0;
    const uint8_t *matrix = av_stream_get_side_data(video, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // The matrix is nine 32-bit integers, so fewer than 36 bytes cannot be read as one.
    if (!matrix || size < 9 * sizeof(int32_t))
        return 0;
    // FFmpeg reports the angle counterclockwise; the minus sign makes it clockwise, as QTransform
    // turns an image. A singular matrix gives NaN, treated below as no rotation.
    const double theta = -av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix));
    return std::isfinite(theta) ? theta : 0;
}

// The first frame at or after target (in stream time base); the last frame
// decoded when the stream ends earlier.
Picture decodeAt(AVFormatContext *fmt, AVCodecContext *codec, int index, int64_t target)
{
    // Seeking backward lands on a keyframe at or before the target, since decoding can only start
    // cleanly there; the loop then discards frames up to the target.
    av_seek_frame(fmt, index, target, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(codec);
    Packet packet(av_packet_alloc());
    Picture frame(av_frame_alloc());
    Picture kept;
    bool draining = false;
    while (true) {
        if (!draining) {
            const int got = av_read_frame(fmt, packet.get());
            if (got < 0) {
                draining = true;
                // A null packet switches the decoder to draining: it hands out the frames it still
                // holds, then reports end of file, which ends the outer loop.
                avcodec_send_packet(codec, nullptr);
            } else {
                if (packet->stream_index == index)
                    avcodec_send_packet(codec, packet.get());
                av_packet_unref(packet.get());
            }
        }
        while (true) {
            const int r = avcodec_receive_frame(codec, frame.get());
            if (r == AVERROR(EAGAIN))
                break;
            // End of stream or a decoding error: the latest frame is returned, or null if none was
            // decoded.
            if (r < 0)
                return kept;
            // The clone holds its own reference to the picture data, so it survives the unref and
            // the next receive.
            kept.reset(av_frame_clone(frame.get()));
            av_frame_unref(frame.get());
            // A frame without a timestamp cannot be compared with the target, so it is accepted at
            // once.
            const int64_t pts = kept->best_effort_timestamp;
            if (pts == AV_NOPTS_VALUE || pts >= target)
                return kept;
        }
    }
}

QImage toPoster(const AVFrame *frame, AVRational sampleAspect, double rotation)
{
    if (!frame || frame->width <= 0 || frame->height <= 0)
        return {};
    double displayWidth = frame->width;
    if (sampleAspect.num > 0 && sampleAspect.den > 0)
        displayWidth *= av_q2d(sampleAspect);
    // A 1440 × 1080 frame with 4:3 pixels displays 1920 wide, so the scale is 320 / 1920 and the
    // poster 320 × 180.
    const double scale = std::min({1.0, ClipMedia::PosterMax / displayWidth, ClipMedia::PosterMax / double(frame->height)});
    const int width = std::max(1, int(std::lround(displayWidth * scale)));
    const int height = std::max(1, int(std::lround(frame->height * scale)));
    std::unique_ptr<SwsContext, SwsFree> sws(sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format),
                                                            width, height, AV_PIX_FMT_RGB32, SWS_AREA,
                                                            nullptr, nullptr, nullptr));
    if (!sws)
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    uint8_t *dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    if (sws_scale(sws.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride) <= 0)
        return {};
    // Rotation is rounded to quarter turns: 88 degrees becomes 1, -90 becomes -1, and 360 becomes
    // 0.
    const int quarterTurns = int(std::lround(rotation / 90.0)) % 4;
    if (quarterTurns != 0)
        image = image.transformed(QTransform().rotate(quarterTurns * 90.0));
    return image;
}
} // namespace

double ClipMedia::posterTime(double duration)
{
    if (!std::isfinite(duration))
        return 0;
    // A 10 s clip gives 0.5, a 0.6 s clip 0.3.
    return std::min(duration / 2.0, 0.5);
}

bool ClipMedia::isSealed(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(4) == QByteArrayLiteral("KSV1");
}

ClipMeta ClipMedia::read(const QString &path)
{
    ClipMeta meta;
    AVFormatContext *raw = nullptr;
    if (avformat_open_input(&raw, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return meta;
    Input fmt(raw);
    if (avformat_find_stream_info(fmt.get(), nullptr) < 0)
        return meta;
    const AVCodec *decoder = nullptr;
    const int index = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    AVStream *video = index >= 0 ? fmt->streams[index] : nullptr;
    const double duration = readDuration(fmt.get(), video);
    meta.duration = std::isfinite(duration) ? duration : 0;
    if (!video || !decoder)
        return meta;

    Codec codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), video->codecpar) < 0)
        return meta;
    codec->thread_count = 1;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return meta;

    const int64_t start = video->start_time != AV_NOPTS_VALUE ? video->start_time : 0;
    // Stream timestamps may not begin at zero, so the start is added: with a 1/15360 time base,
    // 0.5 s is 7680 ticks past it.
    const int64_t target = start + int64_t(std::llround(posterTime(duration) / av_q2d(video->time_base)));
    const Picture frame = decodeAt(fmt.get(), codec.get(), index, target);
    const AVRational sar = av_guess_sample_aspect_ratio(fmt.get(), video, frame.get());
    meta.poster = toPoster(frame.get(), sar, displayRotation(video));
    return meta;
}

ClipMeta ClipMedia::readSecure(const QString &path, const DecryptToTemp &decrypt)
{
    if (!isSealed(path))
        return read(path);
    const std::optional<QString> copy = decrypt ? decrypt(path) : std::nullopt;
    if (!copy)
        return {};
    ClipMeta meta = read(*copy);
    // Removed whether or not a poster came out; read() has closed the copy by the time it returns.
    QFile::remove(*copy);
    return meta;
}

QFuture<ClipMeta> ClipMedia::readAsync(const QString &path, DecryptToTemp decrypt)
{
    // The job owns its copies of the path and the callback, so it can outlive the caller's.
    return QtConcurrent::run([path, decrypt = std::move(decrypt)] { return readSecure(path, decrypt); });
}
