#include "core/DeviceManager.h"
#include "platform/SmallFile.h"
#include "intel/CloudAnalyst.h"
#include "intel/IntelEngine.h"
#include "platform/Defaults.h"
#include "platform/KeepAwake.h"
#include "platform/LoginLaunch.h"
#include "platform/Places.h"
#include "platform/Platform.h"
#include <QFile>
#include <QStringDecoder>

namespace {
const QString narrationKey = QStringLiteral("narration");
const QString aiModeKey = QStringLiteral("aiMode");
const QString runModeKey = QStringLiteral("runMode");
const QString awakeReason = QStringLiteral("Kestrel Always-On monitoring");
} // namespace

DeviceManager::AIMode DeviceManager::defaultAIMode() const
{
    if (const auto stored = fromRawValue<AIMode>(platform.defaults->stringValue(aiModeKey).value_or(QString())))
        return *stored;
    const std::optional<QByteArray> bytes =
        readSmallFile(platform.places->configFile(QStringLiteral("openrouter.key")), 4096);
    if (!bytes)
        return AIMode::local;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString key = utf8.decode(*bytes);
    if (utf8.hasError())
        return AIMode::local;
    return key.trimmed().isEmpty() ? AIMode::local : AIMode::cloud;
}

void DeviceManager::setNarration(Narration v)
{
    // Stored on every assignment, even of the same value.
    platform.defaults->set(narrationKey, rawValue(v));
    if (m_narration == v)
        return;
    m_narration = v;
    emit narrationChanged();
}

void DeviceManager::setAIMode(AIMode v)
{
    if (m_aiMode == v)
        return;
    m_aiMode = v;
    emit aiModeChanged();
    platform.defaults->set(aiModeKey, rawValue(v));
    m_analyst->setMode(v == AIMode::local);
    m_intel->probeStatus();
}

void DeviceManager::setRunMode(RunMode v)
{
    if (m_runMode == v)
        return;
    m_runMode = v;
    emit runModeChanged();
    platform.defaults->set(runModeKey, rawValue(v));
    applyRunMode();
}

void DeviceManager::cycleNarration()
{
    setNarration(m_narration == Narration::english ? Narration::hindi : Narration::english);
    narrate(m_narration == Narration::hindi ? QStringLiteral("नैरेशन अब हिंदी में है।")
                                            : QStringLiteral("Narration is now in English."),
            LogEntry::Level::ok);
}

void DeviceManager::applyRunMode()
{
    if (m_runMode == RunMode::standard) {
        m_awakeToken.reset();
        setLoginLaunch(false);
        post(QStringLiteral("RUN MODE: STANDARD — MONITORS WHILE THE COMPUTER IS AWAKE"), LogEntry::Level::ok);
        narrate(QStringLiteral("Standard mode: I watch while the computer is awake and pause when it sleeps."),
                LogEntry::Level::ok);
        return;
    }

    if (!m_awakeToken && platform.keepAwake)
        m_awakeToken = platform.keepAwake->begin(awakeReason);
    const bool launches = setLoginLaunch(true);
    if (m_awakeToken && launches) {
        post(QStringLiteral("RUN MODE: ALWAYS-ON — COMPUTER KEPT AWAKE, AUTO-LAUNCH AT LOGIN"), LogEntry::Level::warn);
        narrate(QStringLiteral("Always-On mode: I'll keep this computer awake so monitoring never pauses, and "
                               "relaunch myself after a reboot. (A powered-off computer still can't watch.)"),
                LogEntry::Level::warn);
        return;
    }
    // Claim only what holds: without a login manager nothing keeps the machine
    // awake, and without an autostart entry nothing relaunches the console.
    if (!m_awakeToken)
        post(QStringLiteral("KEEP-AWAKE UNAVAILABLE — NO LOGIN MANAGER (LOGIND) ON THE SYSTEM BUS"),
             LogEntry::Level::warn);
    if (m_awakeToken) {
        post(QStringLiteral("RUN MODE: ALWAYS-ON — COMPUTER KEPT AWAKE"), LogEntry::Level::warn);
        narrate(QStringLiteral("Always-On mode: I'll keep this computer awake so monitoring never pauses, but I "
                               "can't relaunch myself after a reboot here. (A powered-off computer still can't "
                               "watch.)"),
                LogEntry::Level::warn);
    } else if (launches) {
        post(QStringLiteral("RUN MODE: ALWAYS-ON — AUTO-LAUNCH AT LOGIN"), LogEntry::Level::warn);
        narrate(QStringLiteral("Always-On mode: I'll relaunch myself after a reboot, but I can't keep this computer "
                               "awake here, so monitoring pauses while it sleeps."),
                LogEntry::Level::warn);
    } else {
        post(QStringLiteral("RUN MODE: ALWAYS-ON"), LogEntry::Level::warn);
        narrate(QStringLiteral("Always-On mode: I can't keep this computer awake or relaunch myself after a reboot "
                               "here, so monitoring pauses while it sleeps."),
                LogEntry::Level::warn);
    }
}

bool DeviceManager::setLoginLaunch(bool on)
{
    LoginLaunch *login = platform.loginLaunch;
    if (on) {
        if (login && login->isEnabled())
            return true;
        if (login && login->enable())
            return true;
        post(m_awakeToken ? QStringLiteral("AUTO-LAUNCH AT LOGIN UNAVAILABLE (cannot write the autostart entry) "
                                           "— KEEP-AWAKE STILL ACTIVE")
                          : QStringLiteral("AUTO-LAUNCH AT LOGIN UNAVAILABLE (cannot write the autostart entry)"),
             LogEntry::Level::info);
        return false;
    }
    if (login && login->isEnabled())
        login->disable();
    return false;
}
