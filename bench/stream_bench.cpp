// Network stream hot paths per 1920×1080 frame, each next to its floor:
// cutting MJPEG pictures out of the stream against copying it once; MJPEG
// (reassembly, decode, display image, night, every-5th measurement) against
// tjDecompress2 alone, and H.264 (records, decode, BGRA) against libavcodec
// decode + sws_scale alone. Compare the pairs as ratios. The
// paths run with no view (the grid's size) and with a full-window view
// (full size).
#include "feeds/CameraFeed.h"
#include "feeds/FramePool.h"
#include "feeds/FrameScaler.h"
#include "feeds/JpegHandle.h"
#include "feeds/MjpegReassembler.h"
#include "feeds/StreamFramePath.h"
#include "feeds/StreamJpegDecoder.h"
#include "platform/Clock.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QUrl>
#include <benchmark/benchmark.h>
#include <cstring>
#include <random>
#include <turbojpeg.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {
constexpr int W = 1920;
constexpr int H = 1080;

// A camera-like picture: gradients, edges and sensor noise.
std::vector<uint8_t> scene(int seed)
{
    std::vector<uint8_t> px(size_t(W) * H * 4);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t *p = &px[(size_t(y) * W + x) * 4];
            const int block = ((x + seed * 7) / 120 + y / 90) % 3;
            p[0] = uint8_t(std::clamp(x * 255 / W + noise(rng), 0, 255));
            p[1] = uint8_t(std::clamp(y * 255 / H + block * 40 + noise(rng), 0, 255));
            p[2] = uint8_t(std::clamp(block * 90 + noise(rng), 0, 255));
            p[3] = 255;
        }
    return px;
}

const QByteArray &jpeg1080()
{
    static const QByteArray bytes = [] {
        const auto px = scene(1);
        tjhandle tj = tjInitCompress();
        unsigned char *out = nullptr;
        unsigned long size = 0;
        tjCompress2(tj, px.data(), W, W * 4, H, TJPF_BGRA, &out, &size, TJSAMP_420, 85, 0);
        QByteArray b(reinterpret_cast<const char *>(out), qsizetype(size));
        tjFree(out);
        tjDestroy(tj);
        return b;
    }();
    return bytes;
}

// 30 access units, IDR every 15, so the sequence can be replayed in a loop.
const std::vector<QByteArray> &h264Units()
{
    static const std::vector<QByteArray> units = [] {
        const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
        AVCodecContext *ctx = avcodec_alloc_context3(codec);
        ctx->width = W;
        ctx->height = H;
        ctx->pix_fmt = AV_PIX_FMT_YUV420P;
        ctx->time_base = {1, 15};
        ctx->gop_size = 15;
        ctx->max_b_frames = 0;
        ctx->bit_rate = 4'000'000;
        av_opt_set(ctx->priv_data, "preset", "veryfast", 0);
        av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
        av_opt_set(ctx->priv_data, "x264-params", "keyint=15:min-keyint=15:scenecut=0", 0);
        avcodec_open2(ctx, codec, nullptr);
        AVFrame *f = av_frame_alloc();
        f->format = ctx->pix_fmt;
        f->width = W;
        f->height = H;
        av_frame_get_buffer(f, 0);
        SwsContext *sws = sws_getContext(W, H, AV_PIX_FMT_BGRA, W, H, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                         nullptr, nullptr, nullptr);
        AVPacket *pkt = av_packet_alloc();
        std::vector<QByteArray> out;
        auto drain = [&] {
            while (avcodec_receive_packet(ctx, pkt) == 0) {
                out.emplace_back(reinterpret_cast<const char *>(pkt->data), pkt->size);
                av_packet_unref(pkt);
            }
        };
        for (int i = 0; i < 30; ++i) {
            const auto px = scene(i);
            const uint8_t *src[1] = {px.data()};
            const int stride[1] = {W * 4};
            av_frame_make_writable(f);
            sws_scale(sws, src, stride, 0, H, f->data, f->linesize);
            f->pts = i;
            avcodec_send_frame(ctx, f);
            drain();
        }
        avcodec_send_frame(ctx, nullptr);
        drain();
        av_packet_free(&pkt);
        sws_freeContext(sws);
        av_frame_free(&f);
        avcodec_free_context(&ctx);
        return out;
    }();
    return units;
}

QByteArray record(const QByteArray &payload)
{
    const auto n = uint32_t(payload.size());
    QByteArray r;
    r.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    return r + payload;
}

void BM_MjpegFloor_tjDecompress2(benchmark::State &state)
{
    const QByteArray &jpeg = jpeg1080();
    tjhandle tj = tjInitDecompress();
    std::vector<uint8_t> out(size_t(W) * H * 4);
    for (auto _ : state) {
        tjDecompress2(tj, reinterpret_cast<const unsigned char *>(jpeg.constData()), jpeg.size(), out.data(), W,
                      W * 4, H, TJPF_BGRA, 0);
        benchmark::DoNotOptimize(out.data());
    }
    tjDestroy(tj);
}

// A picture's header read and decode on a handle kept as it is, next to the
// same calls through the holder the codecs use (a handle renewed only after
// an error) and next to the stream decoder: checking each call must cost
// nothing. Arg 1 decodes at 1/8, as for a feed no view shows, where a fixed
// cost per picture would show most.
QSize decodedSize(const benchmark::State &state) { return state.range(0) ? QSize(W / 8, H / 8) : QSize(W, H); }

template <typename Header, typename Decode>
void decodeLoop(benchmark::State &state, Header header, Decode decode)
{
    const QByteArray &jpeg = jpeg1080();
    const auto *src = reinterpret_cast<const unsigned char *>(jpeg.constData());
    const auto size = static_cast<unsigned long>(jpeg.size());
    const QSize out = decodedSize(state);
    std::vector<uint8_t> px(size_t(out.width()) * out.height() * 4);
    int w = 0, h = 0, sub = 0, cs = 0;
    for (auto _ : state) {
        if (!header(src, size, &w, &h, &sub, &cs)
            || !decode(src, size, px.data(), out.width(), out.width() * 4, out.height()))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(px.data());
    }
}

void BM_JpegDecodeFloor_keptHandle(benchmark::State &state)
{
    tjhandle tj = tjInitDecompress();
    decodeLoop(
        state, [&](auto... a) { return tjDecompressHeader3(tj, a...) == 0; },
        [&](auto src, auto size, auto px, int w, int pitch, int h) {
            return tjDecompress2(tj, src, size, px, w, pitch, h, TJPF_BGRA, 0) == 0;
        });
    tjDestroy(tj);
}

void BM_JpegDecode_renewedHandle(benchmark::State &state)
{
    JpegHandle handle(JpegHandle::Kind::decompress);
    decodeLoop(
        state, [&](auto... a) { return handle.check(tjDecompressHeader3(handle.get(), a...)); },
        [&](auto src, auto size, auto px, int w, int pitch, int h) {
            return handle.check(tjDecompress2(handle.get(), src, size, px, w, pitch, h, TJPF_BGRA, 0));
        });
}

void BM_JpegDecode_streamDecoder(benchmark::State &state)
{
    const QByteArray &jpeg = jpeg1080();
    StreamJpegDecoder decoder;
    const QSize need = state.range(0) ? decodedSize(state) : QSize();
    for (auto _ : state)
        if (!decoder.decode(jpeg, need))
            state.SkipWithError("decode failed");
}

void BM_MjpegPath(benchmark::State &state)
{
    const QByteArray part = "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: "
        + QByteArray::number(jpeg1080().size()) + "\r\n\r\n" + jpeg1080() + "\r\n";
    SystemClock clock;
    CameraFeed feed(QUrl("http://127.0.0.1/video"), "bench", 0, &clock);
    const bool fullView = state.range(1) != 0;
    feed.setViewerSize(&feed, fullView ? QSize(W, H) : QSize());
    StreamFramePath path(&feed);
    path.setNightOn(state.range(0) != 0);
    for (auto _ : state) {
        path.consume(part);
        QCoreApplication::processEvents(); // the display hand-off to the main thread
    }
    state.SetLabel(QString("%1, %2").arg(state.range(0) ? "night on" : "night off", fullView ? "full window" : "no view").toStdString());
}

// The same path for a phone's picture stored sideways (EXIF orientation 6):
// turned upright losslessly before it is decoded.
void BM_MjpegPathTurned(benchmark::State &state)
{
    static const char tiff[] = "II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0";
    const QByteArray exif = QByteArray("Exif\0\0", 6) + QByteArray(tiff, sizeof tiff - 1);
    const QByteArray app1 = QByteArray("\xff\xe1", 2) + char((exif.size() + 2) >> 8) + char((exif.size() + 2) & 0xff) + exif;
    const QByteArray jpeg = jpeg1080().left(2) + app1 + jpeg1080().mid(2);
    const QByteArray part = "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(jpeg.size())
        + "\r\n\r\n" + jpeg + "\r\n";
    SystemClock clock;
    CameraFeed feed(QUrl("http://127.0.0.1/video"), "bench", 0, &clock);
    StreamFramePath path(&feed);
    for (auto _ : state) {
        path.consume(part);
        QCoreApplication::processEvents();
    }
}

// The same path for a picture whose header claims far more than any camera
// sends (the fuzz seeds: 20480 x 20480 progressive (0), the same
// arithmetic-coded (1), 120 x 63151 progressive stored sideways (2)):
// refused from its header, it must cost a small part of a 1080p picture.
void BM_MjpegPathOversize(benchmark::State &state)
{
    static const char *names[] = {"huge-20480-progressive.jpg", "huge-20480-arithmetic-progressive.jpg",
                                  "tall-120x63151-progressive-exif-6.jpg"};
    QFile file(QFileInfo(QStringLiteral(__FILE__)).dir().filePath(
        QStringLiteral("../fuzz/corpus/jpeg_decode_fuzz/") + names[state.range(0)]));
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("the fuzz seed is missing");
        return;
    }
    const QByteArray jpeg = file.readAll();
    const QByteArray part = "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(jpeg.size())
        + "\r\n\r\n" + jpeg + "\r\n";
    SystemClock clock;
    CameraFeed feed(QUrl("http://127.0.0.1/video"), "bench", 0, &clock);
    StreamFramePath path(&feed);
    for (auto _ : state)
        path.consume(part);
    if (path.shownCount() != 0)
        state.SkipWithError("an oversize picture was shown");
    state.SetLabel(names[state.range(0)]);
}

// The display copy of a full-size picture for a one-camera spotlight tile
// (1438 × 809 device pixels on a 1920 × 1080 screen): scaled once on the
// feed's thread (0), against what the main thread did per paint before,
// a smooth draw in bands under Qt's threading cut-off (1), and against
// swscale's packed BGRA path (2), which costs more than the decode.
void BM_DisplayCopy(benchmark::State &state)
{
    const QSize out(1438, 809);
    const auto pool = FramePool::create();
    const auto frame = pool->take(W, H);
    const std::vector<uint8_t> px = scene(3);
    for (int y = 0; y < H; ++y)
        std::memcpy(frame->mutablePlane(0) + size_t(y) * frame->stride(0), &px[size_t(y) * W * 4], size_t(W) * 4);
    FrameScaler scaler;
    SwsContext *sws = nullptr;
    QImage target(out, QImage::Format_RGB32);
    const QImage source(frame->plane(0), W, H, frame->stride(0), QImage::Format_RGB32);
    for (auto _ : state) {
        switch (state.range(0)) {
        case 0:
            benchmark::DoNotOptimize(scaler.toBgra(*frame, out, *pool));
            break;
        case 1: {
            QPainter p(&target);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            for (int y = 0; y < out.height(); y += 88) {
                p.setClipRect(QRect(0, y, out.width(), 88));
                p.drawImage(QRectF(QPointF(0, 0), QSizeF(out)), source);
            }
            break;
        }
        default: {
            sws = sws_getCachedContext(sws, W, H, AV_PIX_FMT_BGRA, out.width(), out.height(), AV_PIX_FMT_BGRA,
                                       SWS_BILINEAR, nullptr, nullptr, nullptr);
            const uint8_t *src[4] = {frame->plane(0), nullptr, nullptr, nullptr};
            const int srcStride[4] = {frame->stride(0), 0, 0, 0};
            uint8_t *dst[4] = {target.bits(), nullptr, nullptr, nullptr};
            const int dstStride[4] = {int(target.bytesPerLine()), 0, 0, 0};
            sws_scale(sws, src, srcStride, 0, H, dst, dstStride);
            break;
        }
        }
    }
    sws_freeContext(sws);
    state.SetLabel(state.range(0) == 0 ? "feed thread, once" : state.range(0) == 1 ? "smooth paint, banded" : "swscale BGRA");
}

// A spotlight tile's picture from a 1080p JPEG (999 × 562 device pixels, an
// odd width): decoded to BGRA at full size and scaled (0), against its planes
// decoded without the colour conversion, scaled, and converted at the shown
// size only (1).
void BM_ShownFromJpeg(benchmark::State &state)
{
    const QSize out(999, 562);
    const auto pool = FramePool::create();
    StreamJpegDecoder decoder(pool);
    FrameScaler scaler;
    for (auto _ : state) {
        if (state.range(0) == 0) {
            const FramePtr full = decoder.decode(jpeg1080());
            benchmark::DoNotOptimize(scaler.toBgra(*full, out, *pool));
        } else {
            const auto planes = decoder.decodePlanes(jpeg1080());
            benchmark::DoNotOptimize(scaler.toBgra(*planes, out, *pool));
        }
    }
    state.SetLabel(state.range(0) == 0 ? "BGRA decode, then scaled" : "planes, scaled, converted");
}

// Cutting pictures out of the byte stream as it arrives in 64 KB reads,
// next to copying the same bytes once.
QByteArray mjpegParts(int n)
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(jpeg1080().size())
            + "\r\n\r\n" + jpeg1080() + "\r\n";
    return out;
}

void BM_MjpegReassembly(benchmark::State &state)
{
    const QByteArray stream = mjpegParts(8);
    MjpegReassembler r;
    for (auto _ : state)
        for (qsizetype at = 0; at < stream.size(); at += 65536)
            benchmark::DoNotOptimize(r.push(QByteArrayView(stream.constData() + at, std::min<qsizetype>(65536, stream.size() - at))));
    state.SetBytesProcessed(int64_t(state.iterations()) * stream.size());
}

void BM_MjpegReassemblyFloor_memcpy(benchmark::State &state)
{
    const QByteArray stream = mjpegParts(8);
    QByteArray buf(stream.size(), Qt::Uninitialized);
    for (auto _ : state) {
        for (qsizetype at = 0; at < stream.size(); at += 65536)
            std::memcpy(buf.data() + at, stream.constData() + at, size_t(std::min<qsizetype>(65536, stream.size() - at)));
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * stream.size());
}

void BM_H264Floor_avcodec_sws(benchmark::State &state)
{
    const auto &units = h264Units();
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    ctx->thread_type = FF_THREAD_SLICE;
    avcodec_open2(ctx, codec, nullptr);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *pic = av_frame_alloc();
    SwsContext *sws = nullptr;
    std::vector<uint8_t> out(size_t(W) * H * 4);
    size_t i = 0;
    for (auto _ : state) {
        const QByteArray &au = units[i++ % units.size()];
        av_new_packet(pkt, int(au.size()));
        memcpy(pkt->data, au.constData(), size_t(au.size()));
        avcodec_send_packet(ctx, pkt);
        av_packet_unref(pkt);
        while (avcodec_receive_frame(ctx, pic) == 0) {
            sws = sws_getCachedContext(sws, pic->width, pic->height, AVPixelFormat(pic->format), pic->width,
                                       pic->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            uint8_t *dst[4] = {out.data(), nullptr, nullptr, nullptr};
            int dstStride[4] = {W * 4, 0, 0, 0};
            sws_scale(sws, pic->data, pic->linesize, 0, pic->height, dst, dstStride);
            av_frame_unref(pic);
        }
        benchmark::DoNotOptimize(out.data());
    }
    sws_freeContext(sws);
    av_frame_free(&pic);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
}

void BM_H264Path(benchmark::State &state)
{
    std::vector<QByteArray> records;
    for (const QByteArray &au : h264Units())
        records.push_back(record(au));
    SystemClock clock;
    CameraFeed feed(QUrl("http://127.0.0.1/video"), "bench", 0, &clock);
    const bool fullView = state.range(0) != 0;
    feed.setViewerSize(&feed, fullView ? QSize(W, H) : QSize());
    state.SetLabel(fullView ? "full window" : "no view");
    StreamFramePath path(&feed);
    path.useH264();
    size_t i = 0;
    for (auto _ : state) {
        path.consume(records[i++ % records.size()]);
        QCoreApplication::processEvents();
    }
}
} // namespace

BENCHMARK(BM_MjpegFloor_tjDecompress2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_JpegDecodeFloor_keptHandle)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JpegDecode_renewedHandle)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JpegDecode_streamDecoder)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MjpegPath)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MjpegPathTurned)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MjpegPathOversize)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DisplayCopy)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ShownFromJpeg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_MjpegReassembly);
BENCHMARK(BM_MjpegReassemblyFloor_memcpy);
BENCHMARK(BM_H264Floor_avcodec_sws)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_H264Path)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
