/*
 * Decodes a clip into images with FFmpeg: open the file, find its best video stream, open a
 * decoder, then feed it packets and convert the frames that come out. A failure during setup
 * returns the empty list, which callers use as the sign that the clip cannot be used. The step
 * must not be zero, as frame numbers are divided by it.
 */
#include "SampleVideo.h"
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}
#include <memory>

namespace SampleVideo {

QString directory()
{
    return QStringLiteral("/usr/share/doc/opencv-doc/examples/data");
}

QList<QImage> frames(const QString &file, int count, int step)
{
    QList<QImage> out;
    AVFormatContext *fmt = nullptr;
    const QByteArray path = QFile::encodeName(directory() + "/" + file);
    if (avformat_open_input(&fmt, path.constData(), nullptr, nullptr) < 0)
        return out;
    // Holds the address of the pointer because that is what FFmpeg's close function takes. From
    // here on, every return closes the file.
    std::unique_ptr<AVFormatContext *, void (*)(AVFormatContext **)> closeFmt(&fmt, avformat_close_input);
    if (avformat_find_stream_info(fmt, nullptr) < 0)
        return out;
    const int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0)
        return out;
    const AVCodec *codec = avcodec_find_decoder(fmt->streams[stream]->codecpar->codec_id);
    if (!codec)
        return out;
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    // Declared after the file's guard, so the decoder is freed before the file is closed.
    std::unique_ptr<AVCodecContext *, void (*)(AVCodecContext **)> freeCtx(&ctx, avcodec_free_context);
    avcodec_parameters_to_context(ctx, fmt->streams[stream]->codecpar);
    if (avcodec_open2(ctx, codec, nullptr) < 0)
        return out;
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    SwsContext *sws = nullptr;
    int index = 0;
    // One packet can yield no frame or several, so this empties the decoder each time. The index
    // counts decoded frames, kept or not: a step of 5 keeps frames 0, 5, 10 and so on.
    const auto take = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            if (index++ % step != 0 || int(out.size()) >= count)
                continue;
            QImage img(frame->width, frame->height, QImage::Format_RGB32);
            // Reuses the converter while size and format stay the same, and replaces it if they
            // change mid-clip.
            sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                       frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            uint8_t *dst[] = {img.bits()};
            const int dstStride[] = {int(img.bytesPerLine())};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
            out.append(img);
        }
    };
    while (int(out.size()) < count && av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == stream && avcodec_send_packet(ctx, pkt) >= 0)
            take();
        av_packet_unref(pkt);
    }
    // An empty packet tells the decoder that the input has ended, so it hands over the frames it
    // was still holding back.
    avcodec_send_packet(ctx, nullptr);
    take();
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    return out;
}

} // namespace SampleVideo
