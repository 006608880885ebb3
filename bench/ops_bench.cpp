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
#include <benchmark/benchmark.h>
#include <tesseract/baseapi.h>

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

// Floor: Tesseract alone on the same grey picture with the same settings.
void BM_TextRead_Floor(benchmark::State &state)
{
    const QImage gray = signFrame().convertToFormat(QImage::Format_Grayscale8);
    tesseract::TessBaseAPI api;
    const std::vector<std::string> vars{"load_system_dawg", "load_freq_dawg"};
    const std::vector<std::string> values{"F", "F"};
    api.Init(nullptr, "eng", tesseract::OEM_DEFAULT, nullptr, 0, &vars, &values, false);
    api.SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
    for (auto _ : state) {
        api.SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
        char *text = api.GetUTF8Text();
        benchmark::DoNotOptimize(text);
        delete[] text;
        api.Clear();
    }
}
BENCHMARK(BM_TextRead_Floor)->Unit(benchmark::kMillisecond);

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
