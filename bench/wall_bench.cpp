// The feed wall as the main thread pays for it (offscreen, software raster).
// A wall of 16 tiles takes 720p camera frames at 30 fps, already scaled by
// the feeds' own threads to each tile's size; one second of video is 30
// repaints of the whole wall. Its floor is the bare drawImage of the same
// pre-scaled images. The window's vignette over a repainted spotlight tile is
// measured against QPainter's blend of the same shade. The heat map is measured per grid update against the
// canvas pass of its ellipses without the blur.
#include "core/DeviceManager.h"
#include "feeds/CameraFeed.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Delay.h"
#include "platform/Places.h"
#include "platform/Platform.h"
#include "ui/shell/Vignette.h"
#include "ui/wall/FeedCard.h"
#include "ui/wall/FeedStage.h"
#include "ui/wall/HeatmapOverlay.h"
#include "ui/wall/OverlayGeometry.h"
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QPainter>
#include <QTemporaryDir>
#include <QUrl>
#include <benchmark/benchmark.h>
#include <time.h>

namespace {

double threadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// A camera-like 720p picture: gradients, blocks and noise.
QImage cameraImage(int shift)
{
    QImage img(1280, 720, QImage::Format_RGB32);
    quint32 seed = 777u + quint32(shift);
    for (int y = 0; y < img.height(); ++y) {
        auto *row = reinterpret_cast<quint32 *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 28) - 8;
            const int block = ((x / 80 + y / 80) % 2) * 90;
            row[x] = qRgb(qBound(0, y * 200 / 720 + noise + shift, 255), qBound(0, 30 + block + noise, 255),
                          qBound(0, x * 200 / 1280 + noise, 255));
        }
    }
    return img;
}

class FixedClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime(QDate(2026, 3, 14), QTime(12, 0, 0)); }
    qint64 steadyMs() const override { return 1; }
};

struct Rig
{
    Rig()
    {
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/.config"));
        defaults = std::make_unique<Defaults>(places.configFile("settings.ini"));
        platform.clock = &clock;
        platform.delay = &delay;
        platform.places = &places;
        platform.defaults = defaults.get();
        manager = std::make_unique<DeviceManager>(platform);
        manager->setAuthorized(true);
        QList<CameraFeed *> feeds;
        for (int i = 0; i < 16; ++i) {
            auto *f = new CameraFeed(QUrl(QString("http://127.0.0.1/cam%1").arg(i)), QString("Cam %1").arg(i), i,
                                     &clock, manager.get());
            f->setStatus(CameraFeed::Status::live);
            CameraFeed::Window w;
            w.fps = 30;
            w.luma = 0.4;
            w.resolution = "1280x720";
            w.frameSize = QSizeF(1280, 720);
            f->publishWindow(w);
            feeds << f;
        }
        manager->setFeeds(feeds);
        manager->setPrimaryID(feeds[0]->id());
        manager->setGridMode(true);
        stage = std::make_unique<FeedStage>(manager.get());
        stage->resize(1600, 1000);
        stage->show();
        QApplication::processEvents();
        for (int k = 0; k < 4; ++k)
            sources << cameraImage(k * 20);
        // What the feeds hand over: each frame scaled once off the main thread.
        for (FeedCard *c : stage->cards()) {
            QList<QImage> scaled;
            for (const QImage &s : sources)
                scaled << s.scaled(c->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
            prescaled << scaled;
            cells << c->geometry();
        }
    }
    ~Rig()
    {
        stage.reset();
        manager.reset();
    }

    QTemporaryDir home;
    FixedClock clock;
    TimerDelay delay;
    XdgPlaces places;
    std::unique_ptr<Defaults> defaults;
    Platform platform;
    std::unique_ptr<DeviceManager> manager;
    std::unique_ptr<FeedStage> stage;
    QList<QImage> sources;
    QList<QList<QImage>> prescaled;
    QList<QRect> cells;
};

// Main-thread seconds per second of video: 30 frames into every tile, each
// followed by a repaint of the wall.
void BM_WallSixteenTilesSecondOfVideo(benchmark::State &state)
{
    Rig rig;
    const QList<FeedCard *> cards = rig.stage->cards();
    QImage target(rig.stage->size(), QImage::Format_ARGB32_Premultiplied);
    int frame = 0;
    for (auto _ : state) {
        const double t0 = threadSeconds();
        for (int f = 0; f < 30; ++f, ++frame) {
            for (int i = 0; i < cards.size(); ++i)
                cards[i]->feed()->setDisplayImage(rig.prescaled[i][frame % 4]);
            rig.stage->render(&target);
        }
        state.SetIterationTime(threadSeconds() - t0);
    }
}
BENCHMARK(BM_WallSixteenTilesSecondOfVideo)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

// Floor: the same pre-scaled pictures drawn where the tiles are, nothing else.
void BM_BareDrawImageSecondOfVideo(benchmark::State &state)
{
    Rig rig;
    QImage target(rig.stage->size(), QImage::Format_ARGB32_Premultiplied);
    int frame = 0;
    for (auto _ : state) {
        const double t0 = threadSeconds();
        for (int f = 0; f < 30; ++f, ++frame) {
            QPainter p(&target);
            for (int i = 0; i < rig.cells.size(); ++i) {
                const QImage &img = rig.prescaled[i][frame % 4];
                const QRect cell = rig.cells[i];
                p.drawImage(QPoint(cell.x() + (cell.width() - img.width()) / 2,
                                   cell.y() + (cell.height() - img.height()) / 2),
                            img);
            }
        }
        state.SetIterationTime(threadSeconds() - t0);
    }
}
BENCHMARK(BM_BareDrawImageSecondOfVideo)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

// A second of the same wall with no new frames: only the breathing status
// dots, the turning ring and the clocks repaint. Floor: a second of the same
// event loop with the wall hidden.
void idleSecond(benchmark::State &state, bool shown)
{
    Rig rig;
    rig.stage->setVisible(shown);
    QApplication::processEvents();
    for (auto _ : state) {
        const double t0 = threadSeconds();
        QEventLoop loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
        state.SetIterationTime(threadSeconds() - t0);
    }
}
void BM_WallSixteenTilesIdleSecond(benchmark::State &state)
{
    idleSecond(state, true);
}
BENCHMARK(BM_WallSixteenTilesIdleSecond)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_HiddenWallIdleSecond(benchmark::State &state)
{
    idleSecond(state, false);
}
BENCHMARK(BM_HiddenWallIdleSecond)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

QVector<float> heatGrid(int phase)
{
    QVector<float> g(24 * 14, 0.0f);
    for (int r = 0; r < 14; ++r)
        for (int c = 0; c < 24; ++c)
            g[r * 24 + c] = float(std::max(0.0, 1.0 - std::hypot(c - 6 - phase % 12, (r - 7) * 1.4) / 7));
    return g;
}

// One grid update of the heat map on a 1280 x 720 tile: blobs, blur, cache, draw.
void BM_HeatmapPerGridUpdate(benchmark::State &state)
{
    HeatmapOverlay overlay;
    const QRectF layer(0, 0, 1280, 720);
    QImage target(1280, 720, QImage::Format_ARGB32_Premultiplied);
    int phase = 0;
    for (auto _ : state) {
        const QVector<float> g = heatGrid(phase++);
        QPainter p(&target);
        overlay.paint(p, layer, layer, g);
    }
}
BENCHMARK(BM_HeatmapPerGridUpdate)->Unit(benchmark::kMicrosecond);

// A repaint between grid updates (a new video frame): the cached glow alone.
void BM_HeatmapRepaintUnchanged(benchmark::State &state)
{
    HeatmapOverlay overlay;
    const QRectF layer(0, 0, 1280, 720);
    QImage target(1280, 720, QImage::Format_ARGB32_Premultiplied);
    const QVector<float> g = heatGrid(3);
    for (auto _ : state) {
        QPainter p(&target);
        overlay.paint(p, layer, layer, g);
    }
}
BENCHMARK(BM_HeatmapRepaintUnchanged)->Unit(benchmark::kMicrosecond);

// Floor: the same ellipses filled once at full size, without any blur.
void BM_HeatEllipsesAlone(benchmark::State &state)
{
    const QRectF layer(0, 0, 1280, 720);
    QImage target(1280, 720, QImage::Format_ARGB32_Premultiplied);
    int phase = 0;
    for (auto _ : state) {
        const auto blobs = OverlayGeometry::heatBlobs(heatGrid(phase++), layer);
        QPainter p(&target);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (const auto &b : blobs) {
            p.setBrush(b.color);
            p.drawEllipse(b.ellipse);
        }
    }
}
BENCHMARK(BM_HeatEllipsesAlone)->Unit(benchmark::kMicrosecond);

// The vignette over the spotlight tile of a 1440x900 window, as every new
// picture repaints it: blended by the layer itself, and by QPainter from the
// colour pixmap it used to keep.
QRegion spotlightTile()
{
    return QRegion(0, 47, 999, 707);
}
// Between pictures the decoder, the scaler and the picture's own blit pass
// through the caches: each round starts with them cold.
void coldCaches(benchmark::State &state)
{
    static std::vector<char> other(64 << 20);
    state.PauseTiming();
    for (size_t i = 0; i < other.size(); i += 64)
        other[i] = char(other[i] + 1);
    state.ResumeTiming();
}
void BM_VignetteOverSpotlightTile(benchmark::State &state)
{
    QWidget window;
    window.resize(1440, 900);
    Vignette vignette(&window);
    vignette.setGeometry(window.rect());
    QImage backing(window.size(), QImage::Format_RGB32);
    backing.fill(Qt::darkGray);
    const QRegion tile = spotlightTile();
    for (auto _ : state) {
        coldCaches(state);
        vignette.render(&backing, tile.boundingRect().topLeft(), tile, {});
    }
}
BENCHMARK(BM_VignetteOverSpotlightTile)->Unit(benchmark::kMicrosecond);
void BM_QPainterVignetteOverSpotlightTile(benchmark::State &state)
{
    QWidget window;
    window.resize(1440, 900);
    Vignette vignette(&window);
    vignette.setGeometry(window.rect());
    const QPixmap shade = vignette.shade();
    QImage backing(window.size(), QImage::Format_RGB32);
    backing.fill(Qt::darkGray);
    for (auto _ : state) {
        coldCaches(state);
        QPainter p(&backing);
        p.setClipRect(spotlightTile().boundingRect());
        p.drawPixmap(0, 0, shade);
    }
}
BENCHMARK(BM_QPainterVignetteOverSpotlightTile)->Unit(benchmark::kMicrosecond);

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
