/*
 * Decodes an MP3 held in memory into a mono clip at the mixer's rate. FFmpeg pulls the bytes
 * through readMemory() and seekMemory(), which share the position in MemoryInput. Decoded frames
 * go through appendMono() into one buffer, which is resampled once at the end. Failed setup, no
 * usable sound or too long a clip gives nothing, not a partial result.
 */
#include "platform/AudioDecode.h"
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace {
struct MemoryInput
{
    // Borrowed, so the array must outlive the AVIOContext that reads it.
    const QByteArray *bytes;
    qint64 pos = 0;
};

int readMemory(void *opaque, uint8_t *buf, int size)
{
    auto *in = static_cast<MemoryInput *>(opaque);
    const qint64 left = in->bytes->size() - in->pos;
    // The end has to be reported as AVERROR_EOF, not as a zero count. With 10 bytes left and
    // 32,768 asked for, this call returns 10 and the next one the end.
    if (left <= 0)
        return AVERROR_EOF;
    const int n = int(std::min<qint64>(left, size));
    std::memcpy(buf, in->bytes->constData() + in->pos, size_t(n));
    in->pos += n;
    return n;
}

int64_t seekMemory(void *opaque, int64_t offset, int whence)
{
    auto *in = static_cast<MemoryInput *>(opaque);
    const qint64 size = in->bytes->size();
    // AVSEEK_FORCE is a flag that can be combined with whence, so it is masked off first.
    // AVSEEK_SIZE asks for the length and must not move the position.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return size;
    case SEEK_SET: break;
    case SEEK_CUR: offset += in->pos; break;
    case SEEK_END: offset += size; break;
    default: return -1;
    }
    // An offset equal to the size is valid: the next read then reports the end.
    if (offset < 0 || offset > size)
        return -1;
    in->pos = offset;
    return offset;
}

// One decoded frame, mixed down to mono, appended to out.
void appendMono(const AVFrame *f, std::vector<float> &out)
{
    const int channels = std::max(1, f->ch_layout.nb_channels);
    const auto fmt = AVSampleFormat(f->format);
    const bool planar = av_sample_fmt_is_planar(fmt);
    auto sampleAt = [&](int ch, int i) -> float {
        // Planar formats keep one buffer per channel; packed ones interleave them in the first. In
        // packed stereo, channel 1 of sample 3 is at index 7.
        const uint8_t *base = planar ? f->extended_data[ch] : f->extended_data[0];
        const int idx = planar ? i : i * channels + ch;
        // Mapping to the packed format lets each case serve both layouts.
        switch (av_get_packed_sample_fmt(fmt)) {
        case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float *>(base)[idx];
        case AV_SAMPLE_FMT_DBL: return float(reinterpret_cast<const double *>(base)[idx]);
        case AV_SAMPLE_FMT_S16: return reinterpret_cast<const int16_t *>(base)[idx] / 32768.0f;
        case AV_SAMPLE_FMT_S32: return float(reinterpret_cast<const int32_t *>(base)[idx] / 2147483648.0);
        case AV_SAMPLE_FMT_U8: return (base[idx] - 128) / 128.0f;
        default: return 0.0f;
        }
    };
    for (int i = 0; i < f->nb_samples; ++i) {
        float sum = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
            sum += sampleAt(ch, i);
        // Averaging keeps the mix in range: 0.8 and 0.6 give 0.7, where a sum would reach 1.4.
        out.push_back(sum / float(channels));
    }
}
} // namespace

std::optional<AudioClip> decodeMp3(const QByteArray &bytes, double maxSeconds)
{
    if (bytes.isEmpty())
        return std::nullopt;
    // The MP3 reader's notes on padding samples are not errors.
    static const bool quiet = [] {
        // The level is global to the process, so it is only ever lowered, and once.
        if (av_log_get_level() > AV_LOG_ERROR)
            av_log_set_level(AV_LOG_ERROR);
        return true;
    }();
    (void)quiet;
    MemoryInput input{&bytes};
    constexpr int ioSize = 32768;
    auto *ioBuffer = static_cast<unsigned char *>(av_malloc(ioSize));
    if (!ioBuffer)
        return std::nullopt;
    AVIOContext *io = avio_alloc_context(ioBuffer, ioSize, 0, &input, readMemory, nullptr, seekMemory);
    if (!io) {
        av_free(ioBuffer);
        return std::nullopt;
    }
    const auto freeIo = [](AVIOContext *c) {
        // FFmpeg may have replaced the buffer, so the context's current pointer is freed, not
        // ioBuffer. Freeing the context does not free its buffer.
        av_freep(&c->buffer);
        avio_context_free(&c);
    };
    std::unique_ptr<AVIOContext, decltype(freeIo)> ioGuard(io, freeIo);

    AVFormatContext *fmt = avformat_alloc_context();
    if (!fmt)
        return std::nullopt;
    fmt->pb = io;
    fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&fmt, nullptr, av_find_input_format("mp3"), nullptr) < 0)
        return std::nullopt; // frees fmt
    const auto closeFmt = [](AVFormatContext *c) { avformat_close_input(&c); };
    // Declared after ioGuard so that it is destroyed first: the format context closes while its
    // I/O context still exists.
    std::unique_ptr<AVFormatContext, decltype(closeFmt)> fmtGuard(fmt, closeFmt);
    if (avformat_find_stream_info(fmt, nullptr) < 0)
        return std::nullopt;
    const AVCodec *codec = nullptr;
    const int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec)
        return std::nullopt;
    const auto freeCtx = [](AVCodecContext *c) { avcodec_free_context(&c); };
    std::unique_ptr<AVCodecContext, decltype(freeCtx)> ctx(avcodec_alloc_context3(codec), freeCtx);
    if (!ctx || avcodec_parameters_to_context(ctx.get(), fmt->streams[stream]->codecpar) < 0
        || avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return std::nullopt;

    const auto freeFrame = [](AVFrame *f) { av_frame_free(&f); };
    const auto freePacket = [](AVPacket *p) { av_packet_free(&p); };
    std::unique_ptr<AVFrame, decltype(freeFrame)> frame(av_frame_alloc(), freeFrame);
    std::unique_ptr<AVPacket, decltype(freePacket)> packet(av_packet_alloc(), freePacket);
    if (!frame || !packet)
        return std::nullopt;

    std::vector<float> mono;
    int rate = 0;
    bool tooLong = false;
    auto drain = [&]() {
        while (avcodec_receive_frame(ctx.get(), frame.get()) == 0) {
            // The first usable frame fixes the rate. Frames at another rate are dropped, because
            // the whole buffer is resampled from a single rate.
            if (frame->sample_rate <= 0 || (rate && frame->sample_rate != rate)) {
                av_frame_unref(frame.get());
                continue;
            }
            rate = frame->sample_rate;
            appendMono(frame.get(), mono);
            av_frame_unref(frame.get());
            if (double(mono.size()) > maxSeconds * rate)
                tooLong = true;
        }
    };
    while (!tooLong && av_read_frame(fmt, packet.get()) >= 0) {
        // A packet the decoder rejects is skipped and decoding goes on. Draining after each
        // accepted packet leaves the decoder room for the next.
        if (packet->stream_index == stream && avcodec_send_packet(ctx.get(), packet.get()) >= 0)
            drain();
        av_packet_unref(packet.get());
    }
    // A null packet flushes the decoder, releasing frames it still holds; without it the end of
    // the sound could be lost.
    if (!tooLong && avcodec_send_packet(ctx.get(), nullptr) >= 0)
        drain();
    if (tooLong || mono.empty() || rate <= 0)
        return std::nullopt;
    return AudioClip::resampled(mono.data(), qsizetype(mono.size()), rate);
}
