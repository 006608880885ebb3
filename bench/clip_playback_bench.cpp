// Clip playback: the decode thread's work for one second of a 1080p30 clip
// (decode, then convert each picture to the RGB image the viewer paints),
// paired with its floor, a bare libavcodec decode of the same file with the
// same threading and no conversion. The clip is made once with the ffmpeg
// program into a temporary folder.
#include "ui/screens/ClipDecoder.h"
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// Decodes one generated clip in two ways, through ClipDecoder and through bare libavcodec calls,
// opening the file afresh in each iteration. Both turn their timing into the same counter, so the
// two results can be compared directly. The clip's length feeds both the ffmpeg command and that
// counter, and so has to stay in one constant.
constexpr double clipSeconds = 2;

const QString &clip()
{
    static QTemporaryDir dir;
    // Runs once, on the first call. A failing exit code gives an empty path, which both benchmarks
    // check for and report as an error before any timing.
    static QString path = [] {
        const QString out = dir.path() + "/clip-1080p30.mp4";
        QProcess p;
        p.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-t",
                           QString::number(clipSeconds), "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                           out});
        p.waitForFinished(120000);
        return p.exitCode() == 0 ? out : QString();
    }();
    return path;
}

// The inverted rate is elapsed time over seconds of video: 10 iterations of the 2-second clip in
// 0.5 s give 0.5 / 20 = 0.025 s per video second.
void perVideoSecond(benchmark::State &state)
{
    state.counters["per_video_second"] =
        benchmark::Counter(double(state.iterations()) * clipSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ClipDecodeThread(benchmark::State &state)
{
    if (clip().isEmpty()) {
        state.SkipWithError("no clip");
        return;
    }
    for (auto _ : state) {
        ClipDecoder decoder;
        decoder.open(clip());
        int n = 0;
        while (auto p = decoder.next()) {
            benchmark::DoNotOptimize(p->image.constBits());
            ++n;
        }
        // Two seconds at 30 pictures a second make 60; a decode that stops well short is reported
        // as an error rather than passing for a fast one.
        if (n < 55)
            state.SkipWithError("short decode");
    }
    perVideoSecond(state);
}
BENCHMARK(BM_ClipDecodeThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// Floor: libavcodec alone.
void BM_BareDecode(benchmark::State &state)
{
    if (clip().isEmpty()) {
        state.SkipWithError("no clip");
        return;
    }
    const QByteArray path = clip().toUtf8();
    for (auto _ : state) {
        AVFormatContext *fmt = nullptr;
        avformat_open_input(&fmt, path.constData(), nullptr, nullptr);
        avformat_find_stream_info(fmt, nullptr);
        const AVCodec *dec = nullptr;
        const int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &dec, 0);
        AVCodecContext *ctx = avcodec_alloc_context3(dec);
        avcodec_parameters_to_context(ctx, fmt->streams[stream]->codecpar);
        // Zero lets libavcodec choose the number of threads; it has to be set before the codec is
        // opened.
        ctx->thread_count = 0;
        avcodec_open2(ctx, dec, nullptr);
        AVPacket *pkt = av_packet_alloc();
        AVFrame *frame = av_frame_alloc();
        int n = 0;
        while (av_read_frame(fmt, pkt) >= 0) {
            // One packet may yield no picture or several, so the decoder is emptied after each
            // send.
            if (pkt->stream_index == stream && avcodec_send_packet(ctx, pkt) == 0)
                while (avcodec_receive_frame(ctx, frame) == 0)
                    ++n;
            av_packet_unref(pkt);
        }
        // A null packet starts the drain: the decoder still holds pictures back for reordering and
        // threading, and without this the last ones would be left out of the work measured.
        avcodec_send_packet(ctx, nullptr);
        while (avcodec_receive_frame(ctx, frame) == 0)
            ++n;
        benchmark::DoNotOptimize(n);
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&ctx);
        avformat_close_input(&fmt);
    }
    perVideoSecond(state);
}
// Wall time is what counts here, since the codec's own threads do work that the benchmark thread's
// CPU time does not include.
BENCHMARK(BM_BareDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
