// Text reading and timelapse export against the bare library calls they wrap.
#include "ops/OpsEngine.h"
#include "ops/TextReader.h"
#include "platform/H264Writer.h"
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <memory>
#include <benchmark/benchmark.h>
#include <tesseract/baseapi.h>
#include <thread>
#include <vector>

namespace {

// A 1024-pixel analysis frame with a sign in it, as the loop hands over.
QImage signFrame()
{
    QImage image(1024, 576, QImage::Format_RGB32);
    image.fill(QColor(200, 196, 188));
    QPainter p(&image);
    QFont font("DejaVu Sans");
    font.setBold(true);
    font.setPixelSize(56);
    p.setFont(font);
    p.setPen(QColor(25, 25, 25));
    p.drawText(QRect(80, 120, 800, 100), Qt::AlignLeft, "NO PARKING");
    p.drawText(QRect(80, 320, 800, 100), Qt::AlignLeft, "EXIT");
    return image;
}

void BM_TextRead(benchmark::State &state)
{
    const QImage frame = signFrame();
    TextReader reader;
    reader.readNow(frame); // the engine loads once per run
    for (auto _ : state)
        benchmark::DoNotOptimize(reader.readNow(frame));
}
BENCHMARK(BM_TextRead)->Unit(benchmark::kMillisecond);

// Floor: Tesseract alone on the same grey picture with the same settings,
// one OpenMP thread included.
std::unique_ptr<tesseract::TessBaseAPI> bareTesseract()
{
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    const std::vector<std::string> vars{"load_system_dawg", "load_freq_dawg"};
    const std::vector<std::string> values{"F", "F"};
    api->Init(nullptr, "eng", tesseract::OEM_DEFAULT, nullptr, 0, &vars, &values, false);
    api->SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
    TextReader::oneOpenMpThread();
    return api;
}

void bareRead(tesseract::TessBaseAPI &api, const QImage &gray)
{
    api.SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
    char *text = api.GetUTF8Text();
    benchmark::DoNotOptimize(text);
    delete[] text;
    api.Clear();
}

void BM_TextRead_Floor(benchmark::State &state)
{
    const QImage gray = signFrame().convertToFormat(QImage::Format_Grayscale8);
    const auto api = bareTesseract();
    for (auto _ : state)
        bareRead(*api, gray);
}
BENCHMARK(BM_TextRead_Floor)->Unit(benchmark::kMillisecond);

// A busy machine: threads that only burn CPU, one per core times the
// argument, for as long as the benchmark runs.
class Burners
{
public:
    explicit Burners(int perCore)
    {
        const int n = perCore * int(std::max(1u, std::thread::hardware_concurrency()));
        for (int i = 0; i < n; ++i)
            threads.emplace_back([this] {
                volatile unsigned long spin = 0;
                while (!stop.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
    }
    ~Burners()
    {
        stop = true;
        for (std::thread &t : threads)
            t.join();
    }

private:
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
};

// The same reads with two burning threads per core beside them.
void BM_TextRead_Loaded(benchmark::State &state)
{
    const QImage frame = signFrame();
    TextReader reader;
    reader.readNow(frame);
    const Burners load(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(reader.readNow(frame));
}
BENCHMARK(BM_TextRead_Loaded)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Floor at load: Tesseract alone, the same way.
void BM_TextRead_Floor_Loaded(benchmark::State &state)
{
    const QImage gray = signFrame().convertToFormat(QImage::Format_Grayscale8);
    const auto api = bareTesseract();
    const Burners load(int(state.range(0)));
    for (auto _ : state)
        bareRead(*api, gray);
}
BENCHMARK(BM_TextRead_Floor_Loaded)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// 120 camera-like 1080p evidence frames.
const QList<QImage> &frames()
{
    static const QList<QImage> all = [] {
        QList<QImage> out;
        for (int i = 0; i < 120; ++i) {
            QImage image(1920, 1080, QImage::Format_RGB32);
            QPainter p(&image);
            QLinearGradient g(0, 0, 1920, 1080);
            g.setColorAt(0, QColor::fromHsv(i * 3 % 360, 120, 180));
            g.setColorAt(1, QColor(30, 40, 50));
            p.fillRect(image.rect(), g);
            p.fillRect(QRect(i * 14, 400, 200, 300), QColor(220, 210, 190));
            out << image;
        }
        return out;
    }();
    return all;
}

void BM_Timelapse(benchmark::State &state)
{
    QTemporaryDir dir;
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(OpsEngine::renderTimelapse(frames(), 20, dir.path(), QString::number(n++)));
}
BENCHMARK(BM_Timelapse)->Unit(benchmark::kMillisecond)->Iterations(2);

// Floor: the encoder fed the same frames with the same settings, nothing else.
void BM_Timelapse_Floor(benchmark::State &state)
{
    QTemporaryDir dir;
    int n = 0;
    H264Writer::Settings settings;
    settings.size = QSize(1920, 1080);
    settings.timescale = 600;
    settings.fps = 6;
    settings.preset = "veryfast";
    settings.tune = "";
    settings.threads = 0;
    for (auto _ : state) {
        auto writer = H264Writer::create(dir.path() + QString("/floor%1.mp4").arg(n++), settings);
        for (qsizetype i = 0; i < frames().size(); ++i)
            writer->append(frames()[i], i * 100);
        benchmark::DoNotOptimize(writer->finish());
    }
}
BENCHMARK(BM_Timelapse_Floor)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
