#include "platform/H264Writer.h"
#include "platform/QuitWaits.h"
#include <QFile>
#include <cerrno>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

// BGRA to BT.601 limited-range yuv420p for two rows at a time, chroma from
// each 2x2 block's mean. Written for the vectoriser: at clip size this is a
// quarter of the cost of the general scaler, which made up a fifth of a
// frame's encoding time.
__attribute__((target_clones("avx2", "default"), optimize("O3"))) void
bgraRowsToI420(const uint8_t *s0, const uint8_t *s1, uint8_t *y0, uint8_t *y1, uint8_t *u, uint8_t *v, int width)
{
    for (int x = 0; x < width; ++x) {
        const int b0 = s0[4 * x], g0 = s0[4 * x + 1], r0 = s0[4 * x + 2];
        const int b1 = s1[4 * x], g1 = s1[4 * x + 1], r1 = s1[4 * x + 2];
        y0[x] = uint8_t(((66 * r0 + 129 * g0 + 25 * b0 + 128) >> 8) + 16);
        y1[x] = uint8_t(((66 * r1 + 129 * g1 + 25 * b1 + 128) >> 8) + 16);
    }
    for (int x = 0; x < width / 2; ++x) {
        const int b = s0[8 * x] + s0[8 * x + 4] + s1[8 * x] + s1[8 * x + 4];
        const int g = s0[8 * x + 1] + s0[8 * x + 5] + s1[8 * x + 1] + s1[8 * x + 5];
        const int r = s0[8 * x + 2] + s0[8 * x + 6] + s1[8 * x + 2] + s1[8 * x + 6];
        u[x] = uint8_t(((-38 * r - 74 * g + 112 * b + 512) >> 10) + 128);
        v[x] = uint8_t(((112 * r - 94 * g - 18 * b + 512) >> 10) + 128);
    }
}

// A picture already at the frame's (even) size goes through the converter
// above; anything else is scaled by swscale.
void bgraToI420(const QImage &src, AVFrame *frame)
{
    const int w = src.width();
    for (int y = 0; y + 1 < src.height(); y += 2)
        bgraRowsToI420(src.constScanLine(y), src.constScanLine(y + 1), frame->data[0] + y * frame->linesize[0],
                       frame->data[0] + (y + 1) * frame->linesize[0], frame->data[1] + (y / 2) * frame->linesize[1],
                       frame->data[2] + (y / 2) * frame->linesize[2], w);
}

bool outOfSpace(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

// The longest fragment, in seconds of the clip's own time: what a full disk
// or a crash may cost.
constexpr int fragmentSeconds = 2;

} // namespace

struct H264Writer::Impl
{
    QString path;
    QSize size;
    Disk disk;
    int fd = -1;
    AVIOContext *io = nullptr;
    AVFormatContext *out = nullptr;
    AVCodecContext *codec = nullptr;
    AVStream *stream = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    SwsContext *scaler = nullptr;
    off_t headerEnd = 0; // the file's length with its header alone
    off_t wholeEnd = 0;  // and with the fragments written whole so far
    qint64 keySpacing = 0; // in the times given to append()
    std::optional<qint64> lastKey;
    int writeError = 0;
    Failure failed = Failure::none;
    bool done = false;
    bool cut = false;

    ~Impl() { release(); }

    bool broken() const { return failed != Failure::none; }
    void fail(Failure why)
    {
        if (failed == Failure::none)
            failed = why;
    }
    // A write the file refused, or else the muxer's own failure.
    void failWrite()
    {
        if (outOfSpace(writeError))
            fail(Failure::space);
        else
            fail(writeError ? Failure::disk : Failure::encoder);
    }

    void release()
    {
        sws_freeContext(scaler);
        scaler = nullptr;
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (out) {
            out->pb = nullptr;
            avformat_free_context(out);
            out = nullptr;
        }
        // Dropped unflushed: after a failure nothing more reaches the file.
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    bool closeFile()
    {
        const int f = fd;
        fd = -1;
        if ((disk.close ? disk.close(f) : ::close(f)) == 0)
            return true;
        writeError = errno;
        failWrite();
        return false;
    }

    // Whole writes only: a short write would leave a hole in the fragment.
    static int writeOut(void *opaque, uint8_t *buf, int size)
    {
        auto *d = static_cast<Impl *>(opaque);
        size_t written = 0;
        while (written < size_t(size)) {
            const ssize_t w = d->disk.write ? d->disk.write(d->fd, buf + written, size_t(size) - written)
                                            : ::write(d->fd, buf + written, size_t(size) - written);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                d->writeError = w < 0 ? errno : ENOSPC;
                return AVERROR(d->writeError);
            }
            written += size_t(w);
        }
        // A quit waiting on a long close sees it move on.
        QuitWaits::report();
        return size;
    }

    static int64_t seekTo(void *opaque, int64_t offset, int whence)
    {
        auto *d = static_cast<Impl *>(opaque);
        if (whence == AVSEEK_SIZE) {
            struct stat st;
            return ::fstat(d->fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
        }
        const off_t at = ::lseek(d->fd, offset, whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : int64_t(at);
    }

    // Everything handed to the muxer so far is on disk: the file plays up
    // to its end as it stands.
    bool markWhole()
    {
        avio_flush(io);
        if (io->error < 0) {
            failWrite();
            return false;
        }
        struct stat st;
        if (::fstat(fd, &st) == 0)
            wholeEnd = st.st_size;
        return true;
    }

    // Moves every packet the encoder has ready into the file. A key frame
    // closes the fragment before it.
    bool drain()
    {
        for (;;) {
            const int r = avcodec_receive_packet(codec, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0) {
                fail(Failure::encoder);
                return false;
            }
            const bool key = packet->flags & AV_PKT_FLAG_KEY;
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(out, packet) < 0) {
                failWrite();
                return false;
            }
            if (key && !markWhole())
                return false;
        }
    }

    bool open(const Settings &s)
    {
        const AVCodec *h264 = avcodec_find_encoder_by_name("libx264");
        if (!h264 || avformat_alloc_output_context2(&out, nullptr, "mp4", nullptr) < 0 || !out)
            return false;
        codec = avcodec_alloc_context3(h264);
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        if (!codec || !frame || !packet)
            return false;
        codec->width = size.width();
        codec->height = size.height();
        codec->pix_fmt = AV_PIX_FMT_YUV420P;
        const int timescale = s.timescale > 0 ? s.timescale : s.fps;
        codec->time_base = AVRational{1, timescale};
        keySpacing = qint64(fragmentSeconds) * timescale;
        codec->framerate = AVRational{s.fps, 1};
        codec->bit_rate = s.bitRate;
        codec->gop_size = s.fps * 2;
        codec->thread_count = s.threads;
        if (out->oformat->flags & AVFMT_GLOBALHEADER)
            codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_opt_set(codec->priv_data, "preset", s.preset, 0);
        if (s.tune && *s.tune)
            av_opt_set(codec->priv_data, "tune", s.tune, 0);
        if (s.x264Params && *s.x264Params)
            av_opt_set(codec->priv_data, "x264-params", s.x264Params, 0);
        av_opt_set(codec->priv_data, "profile", "high", 0);
        // A key frame asked for by time starts a fragment: it must be one a
        // player can start from.
        av_opt_set(codec->priv_data, "forced-idr", "1", 0);
        if (avcodec_open2(codec, h264, nullptr) < 0)
            return false;
        stream = avformat_new_stream(out, nullptr);
        if (!stream || avcodec_parameters_from_context(stream->codecpar, codec) < 0)
            return false;
        stream->time_base = codec->time_base;
        stream->avg_frame_rate = codec->framerate;
        constexpr int ioBuffer = 64 * 1024;
        auto *buffer = static_cast<unsigned char *>(av_malloc(ioBuffer));
        if (!buffer)
            return false;
        io = avio_alloc_context(buffer, ioBuffer, 1, this, nullptr, &Impl::writeOut, &Impl::seekTo);
        if (!io) {
            av_free(buffer);
            return false;
        }
        out->pb = io;
        out->flags |= AVFMT_FLAG_CUSTOM_IO;
        // The index goes out with the first fragment (it then knows the
        // encoder's delay) and the pictures in fragments after it: no second
        // pass at the end, which would need the clip's size again in free
        // space, and a clip cut short by a full disk still plays.
        AVDictionary *opts = nullptr;
        av_dict_set(&opts, "movflags", "+frag_keyframe+empty_moov+delay_moov+default_base_moof", 0);
        const int r = avformat_write_header(out, &opts);
        av_dict_free(&opts);
        if (r < 0 || !markWhole())
            return false;
        headerEnd = wholeEnd;
        frame->format = codec->pix_fmt;
        frame->width = codec->width;
        frame->height = codec->height;
        return av_frame_get_buffer(frame, 0) >= 0;
    }

    void removeFile()
    {
        release();
        QFile::remove(path);
    }
};

H264Writer::H264Writer(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

H264Writer::~H264Writer()
{
    if (!d->done)
        d->removeFile();
}

std::unique_ptr<H264Writer> H264Writer::create(const QString &path, const Settings &settings, Failure *why)
{
    Failure unused;
    Failure &cause = why ? *why : unused;
    cause = Failure::encoder;
    const QSize size(settings.size.width() & ~1, settings.size.height() & ~1);
    if (size.width() < 2 || size.height() < 2 || settings.fps <= 0)
        return nullptr;
    // Claim the name first: an existing file, even an empty one, is never
    // replaced. A clip is evidence, readable by this user alone.
    const QByteArray name = QFile::encodeName(path);
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    const int fd = settings.disk.open ? settings.disk.open(name.constData(), flags, 0600)
                                      : ::open(name.constData(), flags, 0600);
    if (fd < 0) {
        const int error = errno;
        if (outOfSpace(error))
            cause = Failure::space;
        else if (error == EACCES || error == EPERM || error == EROFS || error == ENOENT || error == ENOTDIR)
            cause = Failure::denied;
        else
            cause = Failure::disk;
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->size = size;
    impl->disk = settings.disk;
    impl->fd = fd;
    if (!impl->open(settings)) {
        if (impl->broken())
            cause = impl->failed;
        impl->removeFile();
        return nullptr;
    }
    cause = Failure::none;
    return std::unique_ptr<H264Writer>(new H264Writer(std::move(impl)));
}

bool H264Writer::append(const QImage &image, qint64 time)
{
    if (d->broken() || d->done || image.isNull())
        return false;
    QImage src = image;
    if (src.format() != QImage::Format_RGB32 && src.format() != QImage::Format_ARGB32)
        src = src.convertToFormat(QImage::Format_RGB32);
    if (av_frame_make_writable(d->frame) < 0) {
        d->fail(Failure::encoder);
        return false;
    }
    if (src.size() == d->size) {
        bgraToI420(src, d->frame);
    } else {
        d->scaler = sws_getCachedContext(d->scaler, src.width(), src.height(), AV_PIX_FMT_BGRA, d->size.width(),
                                         d->size.height(), AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr, nullptr,
                                         nullptr);
        if (!d->scaler) {
            d->fail(Failure::encoder);
            return false;
        }
        const uint8_t *planes[1] = {src.constBits()};
        const int strides[1] = {int(src.bytesPerLine())};
        sws_scale(d->scaler, planes, strides, 0, src.height(), d->frame->data, d->frame->linesize);
    }
    d->frame->pts = time;
    // Key frames, and so fragments, follow the clip's time, not its picture
    // count: a recorder that drops pictures under load still closes a
    // fragment every two seconds.
    const bool key = !d->lastKey || time - *d->lastKey >= d->keySpacing;
    d->frame->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (key)
        d->lastKey = time;
    if (avcodec_send_frame(d->codec, d->frame) < 0)
        d->fail(Failure::encoder);
    else
        d->drain();
    return !d->broken();
}

bool H264Writer::finish(bool keepCutShort)
{
    if (d->done)
        return !d->broken() || d->cut;
    bool ok = !d->broken();
    if (ok && avcodec_send_frame(d->codec, nullptr) < 0) {
        d->fail(Failure::encoder);
        ok = false;
    }
    // The last fragment is closed on its own before the trailer, so a
    // trailer the disk refuses costs no picture.
    ok = ok && d->drain();
    if (ok && av_write_frame(d->out, nullptr) < 0) {
        d->failWrite();
        ok = false;
    }
    ok = ok && d->markWhole();
    if (ok && av_write_trailer(d->out) < 0) {
        d->failWrite();
        ok = false;
    }
    ok = ok && d->markWhole() && d->closeFile();
    if (!ok) {
        // What was written whole stays: a tail the cut cannot take off, or
        // a close that reports an error, costs none of it.
        if (keepCutShort && d->wholeEnd > d->headerEnd) {
            if (d->fd >= 0) {
                const int f = d->fd;
                if ((d->disk.truncate ? d->disk.truncate(f, d->wholeEnd) : ::ftruncate(f, d->wholeEnd)) != 0) {
                    d->writeError = errno;
                    d->failWrite();
                }
                d->closeFile();
            }
            d->cut = true;
        } else {
            d->removeFile();
        }
    }
    d->release();
    d->done = true;
    return ok || d->cut;
}

void H264Writer::abort()
{
    if (!d->done)
        d->removeFile();
    d->done = true;
}

QString H264Writer::path() const { return d->path; }
QSize H264Writer::size() const { return d->size; }
bool H264Writer::failed() const { return d->broken(); }
H264Writer::Failure H264Writer::failure() const { return d->failed; }
bool H264Writer::cutShort() const { return d->cut; }
