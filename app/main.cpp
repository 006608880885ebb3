#include "core/DeviceManager.h"
#include "intel/OpenCvVision.h"
#include "platform/AudioOutput.h"
#include "platform/AvahiMdnsBrowser.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Delay.h"
#include "platform/DescriptorReserve.h"
#include "platform/DesktopFileReveal.h"
#include "platform/KeepAwake.h"
#include "platform/LoginLaunch.h"
#include "platform/MediaAccess.h"
#include "platform/NotificationBus.h"
#include "platform/Places.h"
#include "platform/Platform.h"
#include "platform/QtCameraBackend.h"
#include "platform/QuitSignals.h"
#include "platform/QuitWaits.h"
#include "platform/SpeechSynth.h"
#include "platform/SystemProxy.h"
#include "ui/shell/KestrelApp.h"
#include "ui/shell/SingleInstance.h"
#include <QApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {
// Each menu row reaches the controller through its weak `shared` reference.
ShellCommands controllerCommands()
{
    auto onShared = [](auto call) {
        return [call] {
            if (DeviceManager *manager = DeviceManager::shared.data())
                call(*manager);
        };
    };
    ShellCommands commands;
    commands.captureFrame = onShared([](DeviceManager &m) { m.captureManual(); });
    commands.toggleAutoSave = onShared([](DeviceManager &m) { m.toggleArmed(); });
    commands.openRecordings = onShared([](DeviceManager &m) { m.revealLibrary(DeviceManager::LibraryKind::recordings); });
    commands.openImages = onShared([](DeviceManager &m) { m.revealLibrary(DeviceManager::LibraryKind::images); });
    commands.openAudioEvents = onShared([](DeviceManager &m) { m.revealLibrary(DeviceManager::LibraryKind::audio); });
    return commands;
}

// Streams, recordings and their threads each hold descriptors; the soft
// limit (often 1,024) is a default, not the machine's, so it goes up to the
// hard one as servers do.
void raiseOpenFileLimit()
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
}
} // namespace

int main(int argc, char **argv)
{
    // A logout or `systemctl stop` in the first moments ends the console like
    // a later one: the signal waits until the event loop runs.
    QuitSignals::catchEarly();
    // Every stream thread would otherwise get an arena of its own (up to
    // eight per core), each keeping what its thread freed; frames come from
    // per-feed pools, so a few shared arenas are enough and hold little. An
    // explicit setting still wins.
    if (!qEnvironmentVariableIsSet("MALLOC_ARENA_MAX"))
        mallopt(M_ARENA_MAX, 4);
    // Pictures are megabytes each. glibc's sliding threshold moves up past
    // them once one is freed, and from then on they come from the arenas and
    // stay in the footprint until the next trim; above a fixed 4 MB (full
    // 1080p frames and large tiles' copies) they are mapped on their own and
    // given back when freed. Half-size frames of a many-camera wall stay in
    // the arenas, where reuse costs no page faults.
    if (!qEnvironmentVariableIsSet("MALLOC_MMAP_THRESHOLD_"))
        mallopt(M_MMAP_THRESHOLD, 4 << 20);
    raiseOpenFileLimit();
    DescriptorReserve::keep(16);
    QApplication app(argc, argv);
    // Qt paints large areas in parts on the shared pool and waits for them,
    // while the console's slower jobs (sealing, a time-lapse, a network
    // browse, the library's scans) run there too: with the pool full of them
    // the window would stop painting. Threads are made only when needed.
    QThreadPool::globalInstance()->setMaxThreadCount(std::max(QThread::idealThreadCount(), 2) + 8);
    // Requests ask the desktop's proxy on a thread of their own, never on
    // the UI thread (a PAC script or WPAD can take seconds).
    SystemProxy::install();
    // A burst (a stalled feed catching up, a clip, a full-size capture) leaves
    // freed buffers in the arenas' free lists; once a minute they go back to
    // the system instead of staying in the console's footprint for good.
    QTimer trim;
    QObject::connect(&trim, &QTimer::timeout, [] { malloc_trim(0); });
    trim.start(60 * 1000);
    // Places given away in a shortage are taken back once it has passed.
    QTimer reserve;
    QObject::connect(&reserve, &QTimer::timeout, [] { DescriptorReserve::refill(); });
    reserve.start(2000);
    QApplication::setApplicationName(QStringLiteral("kestrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kestrel"));
    QApplication::setDesktopFileName(QStringLiteral(KESTREL_APP_ID));

    // A second launch only brings the running console forward. One that
    // gives up on a console stuck in its quit tells the desktop too: a launch
    // from a menu has no terminal to show it.
    FreedesktopNotifications launchNotices;
    SingleInstance instance;
    instance.setNotifications(&launchNotices);
    if (!instance.claim())
        return 0;
    instance.setNotifications(nullptr);

    int code = 0;
    SystemClock clock;
    // Sealing a clip or rendering a time-lapse at quit takes as long as it
    // takes while it moves on; once no work has moved on for the quit's
    // silence limit the work is stuck (a lookup on the network manager, a
    // disk that no longer answers) and the process ends without it. A launch
    // waits for this quit while its mark is renewed: renewed from the work,
    // never from a timer or a wait.
    std::optional<QuitWaits> quitting;
    {
        TimerDelay delay;
        XdgPlaces places;
        Defaults defaults(places.configFile(QStringLiteral("settings.ini")));
        LogindKeepAwake keepAwake;
        AutostartLaunch loginLaunch(QCoreApplication::applicationFilePath());
        FreedesktopNotifications notifications;
        QtCameraBackend cameras;
        AvahiMdnsBrowser mdns;
        DesktopFileReveal fileReveal;
        DeviceNodeAccess access;
        OpenCvVision vision(OpenCvVision::standardPaths(places));
        // Without an output device the console stays silent but keeps speech
        // and cue timing true.
        const std::unique_ptr<AudioOutput> audio = AudioOutput::forDefaultDevice(&clock, &delay);
        EspeakSynth speech;

        Platform platform;
        platform.clock = &clock;
        platform.delay = &delay;
        platform.places = &places;
        platform.defaults = &defaults;
        platform.keepAwake = &keepAwake;
        platform.loginLaunch = &loginLaunch;
        platform.notifications = &notifications;
        platform.cameras = &cameras;
        platform.mdns = &mdns;
        platform.fileReveal = &fileReveal;
        platform.access = &access;
        platform.vision = &vision;
        platform.audio = audio.get();
        platform.speech = &speech;

        {
            // A logout or `systemctl stop` ends the console like Quit in the
            // menu. From the moment a quit is under way a second launch is
            // turned away, so it waits for this console's lock and runs.
            QuitSignals quitSignals;
            instance.setQuitting(&QuitSignals::pending);
            QObject::connect(&quitSignals, &QuitSignals::received, &app, [&instance] {
                instance.leave();
                QCoreApplication::quit();
            });

            KestrelApp::applyLook();
            DeviceManager manager(platform);
            KestrelApp kestrel(controllerCommands());
            QObject::connect(&instance, &SingleInstance::activated, &kestrel.delegate(), &AppDelegate::openMain);
            // The main window's root starts the controller, or its first run does.
            kestrel.launch();
            // The system log hears of a destination the desktop's proxy does
            // not answer for.
            SystemProxy::reportTo([](const QString &line) {
                if (DeviceManager *m = DeviceManager::shared.data())
                    m->post(line, LogEntry::Level::warn);
            });
            code = app.exec();
            instance.leave();
            // Work stuck past the quit's silence (a lookup on the network
            // manager, a disk that no longer answers) must not find the
            // services below gone: the process ends there, settings already
            // saved by the quit's own step, and the next start seals a clip
            // left plain and sweeps a file left half-written.
            quitting.emplace([&instance](qint64) { instance.renew(); },
                             [code] {
                                 std::fflush(nullptr);
                                 ::_exit(code);
                             });
            SystemProxy::reportTo({});
            manager.finishAtQuit(*quitting);
        }
        // What the controller handed to the shared pool (a clip being sealed,
        // a time-lapse render, the library being unsealed) reads the services
        // above, so it ends before they go.
        quitting->waitOrEnd("pool", [](int ms) { return QThreadPool::globalInstance()->waitForDone(ms); });
        // What changed since the quit's save is saved under the same rule;
        // nothing is written when nothing did.
        quitting->runOrEnd("settings", [&defaults] { defaults.sync(); });
    }
    quitting.reset();
    // Everything of the console's is closed and saved by now. A lookup still
    // inside the system's proxy code (a PAC script that never comes) would
    // hold the exit for ever: Qt's proxy thread is joined when Qt's statics
    // go. The lock is still held, so no second console starts meanwhile, and
    // the process ends here without those statics; the kernel drops the lock.
    if (SystemProxy::lookupRunning()) {
        std::fflush(nullptr);
        ::_exit(code);
    }
    return code;
}
