// The evidence timeline as the main thread pays for it (offscreen, software
// raster): a change of the saved lists with 160 items on the strip, whose
// pictures are already scaled and cached, rebuilds the derived lists and the
// row and repaints what is visible. Its floor is the least such a change can
// cost: merging the two lists and drawing the visible cached pictures.
// Rebuilding with the pictures scaled afresh each time shows what the cache
// saves.
#include "core/DeviceManager.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Delay.h"
#include "platform/Places.h"
#include "platform/Platform.h"
#include "ui/kit/Theme.h"
#include "ui/screens/TimelineModel.h"
#include "ui/screens/TimelineRow.h"
#include "ui/screens/TimelineStrip.h"
#include "ui/screens/WheelScrollView.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

class FixedClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime(QDate(2026, 3, 14), QTime(22, 0, 0)); }
    qint64 steadyMs() const override { return 1; }
};

QImage picture(int w, int h, int i)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor::fromHsv((i * 37) % 360, 120, 110));
    QPainter p(&img);
    p.setPen(QPen(Qt::white, 4));
    p.drawLine(0, h, w, 0);
    return img;
}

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
        const QStringList codes{"CAM-01", "CAM-02", "NET-01", "NET-02"};
        const QStringList triggers{"MOTION 41%", "AUDIO 68dB", "PERSON", "MANUAL"};
        for (int i = 0; i < 160; ++i) {
            const QDateTime date = QDateTime(QDate(2026, 3, 14), QTime(21, 40, 0)).addSecs(-7 * i);
            if (i % 9 == 4)
                clips << Clip(date, QString("/c/%1.mp4").arg(i), picture(320, 180, i), codes[i % 4], 12.9, "AUTO");
            else
                frames << Snapshot(date, QString("/e/%1.jpg").arg(i), picture(1280, 720, i), "Porch", codes[i % 4],
                                   triggers[i % 4]);
        }
        manager->setClips(clips);
        manager->setSnapshots(frames);
        strip = std::make_unique<TimelineStrip>(manager.get());
        strip->resize(1400, 128);
        strip->show();
        QElapsedTimer t;
        t.start();
        while (strip->row()->pendingThumbs() > 0 && t.elapsed() < 20000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        QApplication::processEvents();
    }
    ~Rig()
    {
        strip.reset();
        manager.reset();
    }

    QTemporaryDir home;
    FixedClock clock;
    TimerDelay delay;
    XdgPlaces places;
    std::unique_ptr<Defaults> defaults;
    Platform platform;
    std::unique_ptr<DeviceManager> manager;
    std::unique_ptr<TimelineStrip> strip;
    QList<Snapshot> frames;
    QList<Clip> clips;
};

Rig &rig()
{
    static Rig r;
    return r;
}

void BM_TimelineRebuild(benchmark::State &state)
{
    Rig &r = rig();
    QWidget *view = r.strip->scroller()->viewport();
    QImage target(view->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        r.manager->setSnapshots(r.frames);
        r.strip->row()->repaint(view->rect());
    }
    if (r.strip->row()->pendingThumbs() != 0)
        state.SkipWithError("pictures were scaled again");
}
BENCHMARK(BM_TimelineRebuild)->Unit(benchmark::kMicrosecond);

// Floor: the merge of the two lists, and the visible tiles' cached pictures
// and texts drawn straight onto the target.
void BM_TimelineFloor(benchmark::State &state)
{
    Rig &r = rig();
    QWidget *view = r.strip->scroller()->viewport();
    QImage target(view->size(), QImage::Format_ARGB32_Premultiplied);
    const auto shown = TimelineModel::allItems(r.frames, r.clips).mid(0, view->width() / 112 + 1);
    QList<QImage> thumbs;
    for (const TimelineItem &i : shown)
        thumbs << TimelineRow::thumbnail(i.isClip() ? i.clip()->poster : i.snapshot()->image);
    const QFont small = Theme::mono(7);
    const QFont bold = Theme::mono(7, QFont::Bold);
    for (auto _ : state) {
        const auto items = TimelineModel::allItems(r.frames, r.clips);
        benchmark::DoNotOptimize(items.size());
        QPainter p(&target);
        p.setRenderHint(QPainter::Antialiasing);
        int x = 12;
        for (qsizetype k = 0; k < shown.size(); ++k) {
            p.drawImage(x, 8, thumbs[k]);
            p.setFont(bold);
            p.drawText(QRect(x + 3, 11, 100, 10), Qt::AlignLeft, shown[k].trigger());
            p.setFont(small);
            p.drawText(QRect(x, 70, 104, 12), Qt::AlignHCenter, shown[k].code() + QStringLiteral(" just now"));
            x += 112;
        }
    }
}
BENCHMARK(BM_TimelineFloor)->Unit(benchmark::kMicrosecond);

// What the cache saves: every picture scaled again on each rebuild.
void BM_TimelineScaleEveryPicture(benchmark::State &state)
{
    Rig &r = rig();
    for (auto _ : state)
        for (const Snapshot &s : r.frames)
            benchmark::DoNotOptimize(TimelineRow::thumbnail(s.image));
}
BENCHMARK(BM_TimelineScaleEveryPicture)->Unit(benchmark::kMillisecond);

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
