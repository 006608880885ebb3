// Clip encoding cost against the 30 Hz frame budget, and file sealing
// throughput against bare AES-256-GCM on the same bytes.
#include "feeds/CameraFeed.h"
#include "ops/ClipRecorder.h"
#include "ops/Vault.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/H264Writer.h"
#include "platform/Places.h"
#include "platform/Platform.h"
#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr double kFrameBudgetMs = 1000.0 / 30.0;
constexpr qsizetype kSealBytes = 50 * 1024 * 1024;

double processCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// A fresh HOME with the platform services over it.
struct Env
{
    QTemporaryDir home;
    SystemClock clock;
    XdgPlaces places;
    std::unique_ptr<Defaults> defaults;
    Platform platform;
    Env()
    {
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/.config"));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path()));
        defaults = std::make_unique<Defaults>(places.configFile("settings.ini"));
        platform.clock = &clock;
        platform.places = &places;
        platform.defaults = defaults.get();
    }
};

// Camera-like content: gradients, a moving bar and a little sensor noise, so
// the encoder does real work on every frame.
std::vector<FramePtr> cameraFrames(int w, int h, int count)
{
    std::vector<FramePtr> out;
    auto *rng = QRandomGenerator::global();
    for (int n = 0; n < count; ++n) {
        auto f = Frame::allocate(Frame::Format::BGRA, w, h);
        for (int y = 0; y < h; ++y) {
            uint8_t *row = f->mutablePlane(0) + y * f->stride(0);
            for (int x = 0; x < w; ++x) {
                const bool bar = ((x + n * 9) / 64) % 5 == 0;
                const int noise = int(rng->bounded(7)) - 3;
                row[4 * x + 0] = uint8_t(std::clamp((x * 200) / w + 20 + noise, 0, 255));
                row[4 * x + 1] = uint8_t(std::clamp((y * 180) / h + 40 + noise, 0, 255));
                row[4 * x + 2] = uint8_t(std::clamp((bar ? 210 : 60) + noise, 0, 255));
                row[4 * x + 3] = 255;
            }
        }
        out.push_back(f);
    }
    return out;
}

void reportFrameCost(benchmark::State &state, double cpuMs, int64_t frames)
{
    const double perFrame = frames > 0 ? cpuMs / double(frames) : 0;
    state.counters["cpu_ms_per_frame"] = perFrame;
    // Share of one core at 30 frames a second; the target is at most 0.40.
    state.counters["core_share"] = perFrame / kFrameBudgetMs;
}

// The recorder's own path: take the feed's newest 1080p frame, convert,
// scale, encode, mux; CPU of every thread, including the final flush.
void BM_RecordClip1080p(benchmark::State &state)
{
    Env env;
    ClipRecorder recorder(env.platform);
    CameraFeed feed(QUrl("http://127.0.0.1/video"), "bench", 0, &env.clock);
    const auto frames = cameraFrames(1920, 1080, 8);
    feed.setLatestFrame(frames[0]);
    const auto file = recorder.start(&feed);
    if (!file) {
        state.SkipWithError("recorder did not start");
        return;
    }
    const double cpu0 = processCpuMs();
    int i = 0;
    for (auto _ : state) {
        feed.setLatestFrame(frames[size_t(++i) % frames.size()]);
        benchmark::DoNotOptimize(recorder.pumpNow(1));
    }
    bool done = false;
    recorder.stop([&](std::optional<QString>) { done = true; });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    reportFrameCost(state, processCpuMs() - cpu0, state.iterations());
}
BENCHMARK(BM_RecordClip1080p)->MeasureProcessCPUTime()->UseRealTime()->Iterations(300)->Unit(benchmark::kMillisecond);

// The encoder alone per x264 preset, to pick the one that fits the budget.
void BM_EncodePreset1080p(benchmark::State &state)
{
    // ultrafast alone gives Constrained Baseline; the last row is ultrafast
    // with High's entropy coder and 8x8 transform switched back on.
    static const char *presets[] = {"ultrafast", "superfast", "veryfast", "ultrafast"};
    static const char *params[] = {nullptr, nullptr, nullptr, "cabac=1:8x8dct=1"};
    const char *preset = presets[state.range(0)];
    const int threads = int(state.range(1));
    state.SetLabel(QStringLiteral("%1%2 threads=%3")
                       .arg(preset, params[state.range(0)] ? QStringLiteral("+cabac+8x8dct") : QString())
                       .arg(threads)
                       .toStdString());
    Env env;
    const auto frames = cameraFrames(1920, 1080, 8);
    std::vector<QImage> images;
    for (const FramePtr &f : frames)
        images.emplace_back(f->plane(0), 1920, 1080, f->stride(0), QImage::Format_RGB32);
    H264Writer::Settings settings;
    settings.size = QSize(1920, 1080);
    settings.preset = preset;
    settings.x264Params = params[state.range(0)];
    settings.threads = threads;
    auto writer = H264Writer::create(env.places.clipsDir() + "/preset.mp4", settings);
    if (!writer) {
        state.SkipWithError("writer did not start");
        return;
    }
    const double cpu0 = processCpuMs();
    int64_t n = 0;
    for (auto _ : state) {
        writer->append(images[size_t(n) % images.size()], n);
        ++n;
    }
    writer->finish();
    reportFrameCost(state, processCpuMs() - cpu0, n);
}
BENCHMARK(BM_EncodePreset1080p)->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2}})->MeasureProcessCPUTime()->UseRealTime()->Iterations(200)->Unit(benchmark::kMillisecond);

QByteArray randomBytes(qsizetype n)
{
    QByteArray b(n, Qt::Uninitialized);
    RAND_bytes(reinterpret_cast<unsigned char *>(b.data()), int(n));
    return b;
}

// Sealing a 50 MB clip file in place, as the caller waits for it: read from
// the page cache, encrypt, write aside with the disk write started chunk by
// chunk, rename over the plain file. Output lands in fresh page-cache pages
// every time; the replaced file's pages are freed on a thread of their own.
void BM_SealFile50MB(benchmark::State &state)
{
    Env env;
    Vault::configure(env.platform);
    Vault::setSealingEnabled(true);
    const QString path = env.places.clipsDir() + "/kestrel-cam-01-bench.mp4";
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(randomBytes(kSealBytes));
    }
    for (auto _ : state) {
        Vault::encryptInPlace(path);
        state.PauseTiming();
        if (!Vault::decryptInPlace(path))
            state.SkipWithError("unseal failed");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kSealBytes);
    Vault::configure(Platform{});
}
BENCHMARK(BM_SealFile50MB)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same file path without a cipher: a plain copy through the vault's
// private copy (read, write aside, rename). What the disk layer alone costs.
void BM_PlainCopyFile50MB(benchmark::State &state)
{
    Env env;
    Vault::configure(env.platform);
    const QString path = env.places.clipsDir() + "/kestrel-cam-01-plain.mp4";
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(randomBytes(kSealBytes));
    }
    for (auto _ : state) {
        const auto copy = Vault::decryptToTemp(path);
        state.PauseTiming();
        if (!copy)
            state.SkipWithError("copy failed");
        else
            Vault::discardTemp(*copy);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kSealBytes);
    Vault::configure(Platform{});
}
BENCHMARK(BM_PlainCopyFile50MB)->UseRealTime()->Unit(benchmark::kMillisecond);

// The floor: EVP AES-256-GCM over the same number of bytes, memory to memory,
// one 50 MB call into an output buffer allocated once and kept warm across
// iterations. The file path cannot have that (its output is new page-cache
// pages on every seal), so this is the strict side of the comparison.
void BM_GcmInMemory50MB(benchmark::State &state)
{
    const QByteArray plain = randomBytes(kSealBytes);
    QByteArray out(kSealBytes + 16, Qt::Uninitialized);
    unsigned char key[32], nonce[12], tag[16];
    RAND_bytes(key, 32);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        RAND_bytes(nonce, 12);
        int len = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce);
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &len,
                          reinterpret_cast<const unsigned char *>(plain.constData()), int(plain.size()));
        EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + len, &len);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(state.iterations() * kSealBytes);
}
BENCHMARK(BM_GcmInMemory50MB)->UseRealTime()->Unit(benchmark::kMillisecond);

// The vault's in-memory seal of the same bytes, for reference.
void BM_SealInMemory50MB(benchmark::State &state)
{
    Env env;
    Vault::configure(env.platform);
    Vault::setSealingEnabled(true);
    const QByteArray plain = randomBytes(kSealBytes);
    for (auto _ : state)
        benchmark::DoNotOptimize(Vault::seal(plain));
    state.SetBytesProcessed(state.iterations() * kSealBytes);
    Vault::configure(Platform{});
}
BENCHMARK(BM_SealInMemory50MB)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
