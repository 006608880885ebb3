#include "platform/H264Writer.h"
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

struct H264Writer::Impl
{
    QString path;
    QSize size;
    AVFormatContext *out = nullptr;
    AVCodecContext *codec = nullptr;
    AVStream *stream = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    SwsContext *scaler = nullptr;
    bool headerWritten = false;
    bool done = false;
    bool broken = false;

    ~Impl() { release(); }

    void release()
    {
        sws_freeContext(scaler);
        scaler = nullptr;
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (out) {
            avio_closep(&out->pb);
            avformat_free_context(out);
            out = nullptr;
        }
    }

    // Moves every packet the encoder has ready into the file.
    bool drain()
    {
        for (;;) {
            const int r = avcodec_receive_packet(codec, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0)
                return false;
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(out, packet) < 0)
                return false;
        }
    }

    bool open(const Settings &s)
    {
        const QByteArray url = "file:" + QFile::encodeName(path);
        const AVCodec *h264 = avcodec_find_encoder_by_name("libx264");
        if (!h264 || avformat_alloc_output_context2(&out, nullptr, "mp4", url.constData()) < 0 || !out)
            return false;
        codec = avcodec_alloc_context3(h264);
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        if (!codec || !frame || !packet)
            return false;
        codec->width = size.width();
        codec->height = size.height();
        codec->pix_fmt = AV_PIX_FMT_YUV420P;
        codec->time_base = AVRational{1, s.fps};
        codec->framerate = AVRational{s.fps, 1};
        codec->bit_rate = s.bitRate;
        codec->gop_size = s.fps * 2;
        codec->thread_count = s.threads;
        if (out->oformat->flags & AVFMT_GLOBALHEADER)
            codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_opt_set(codec->priv_data, "preset", s.preset, 0);
        if (s.tune && *s.tune)
            av_opt_set(codec->priv_data, "tune", s.tune, 0);
        av_opt_set(codec->priv_data, "profile", "high", 0);
        if (avcodec_open2(codec, h264, nullptr) < 0)
            return false;
        stream = avformat_new_stream(out, nullptr);
        if (!stream || avcodec_parameters_from_context(stream->codecpar, codec) < 0)
            return false;
        stream->time_base = codec->time_base;
        stream->avg_frame_rate = codec->framerate;
        if (avio_open(&out->pb, url.constData(), AVIO_FLAG_WRITE) < 0)
            return false;
        AVDictionary *opts = nullptr;
        av_dict_set(&opts, "movflags", "+faststart", 0);
        const int r = avformat_write_header(out, &opts);
        av_dict_free(&opts);
        if (r < 0)
            return false;
        headerWritten = true;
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

std::unique_ptr<H264Writer> H264Writer::create(const QString &path, const Settings &settings)
{
    const QSize size(settings.size.width() & ~1, settings.size.height() & ~1);
    if (size.width() < 2 || size.height() < 2 || settings.fps <= 0)
        return nullptr;
    // Claim the name first: an existing file, even an empty one, is never replaced.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    ::close(fd);
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->size = size;
    if (!impl->open(settings)) {
        impl->removeFile();
        return nullptr;
    }
    return std::unique_ptr<H264Writer>(new H264Writer(std::move(impl)));
}

bool H264Writer::append(const QImage &image, qint64 frameIndex)
{
    if (d->broken || d->done || image.isNull())
        return false;
    QImage src = image;
    if (src.format() != QImage::Format_RGB32 && src.format() != QImage::Format_ARGB32)
        src = src.convertToFormat(QImage::Format_RGB32);
    const bool sameSize = src.size() == d->size;
    d->scaler = sws_getCachedContext(d->scaler, src.width(), src.height(), AV_PIX_FMT_BGRA, d->size.width(),
                                     d->size.height(), AV_PIX_FMT_YUV420P,
                                     sameSize ? SWS_POINT : SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!d->scaler || av_frame_make_writable(d->frame) < 0) {
        d->broken = true;
        return false;
    }
    const uint8_t *planes[1] = {src.constBits()};
    const int strides[1] = {int(src.bytesPerLine())};
    sws_scale(d->scaler, planes, strides, 0, src.height(), d->frame->data, d->frame->linesize);
    d->frame->pts = frameIndex;
    if (avcodec_send_frame(d->codec, d->frame) < 0 || !d->drain())
        d->broken = true;
    return !d->broken;
}

bool H264Writer::finish()
{
    if (d->done)
        return !d->broken;
    bool ok = !d->broken && avcodec_send_frame(d->codec, nullptr) >= 0 && d->drain();
    ok = ok && av_write_trailer(d->out) >= 0;
    ok = avio_closep(&d->out->pb) >= 0 && ok;
    if (!ok) {
        d->broken = true;
        d->removeFile();
    }
    d->release();
    d->done = true;
    return ok;
}

void H264Writer::abort()
{
    if (!d->done)
        d->removeFile();
    d->done = true;
    d->broken = true;
}

QString H264Writer::path() const { return d->path; }
QSize H264Writer::size() const { return d->size; }
bool H264Writer::failed() const { return d->broken; }
