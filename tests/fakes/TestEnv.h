#pragma once
#include "fakes/FakeClock.h"
#include "platform/AudioOutput.h"
#include "platform/Defaults.h"
#include "platform/Places.h"
#include "platform/Platform.h"
#include "platform/SpeechSynth.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// Every test gets a fresh HOME and XDG tree, a fake clock and delay, and the
// platform services built over them.
class TestEnv : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Reopens the user-defaults store, as a restart would.
    void reopenDefaults();
    QString home() const { return tmp->path(); }

    std::unique_ptr<QTemporaryDir> tmp;
    FakeClock clock;
    FakeDelay delay{clock};
    XdgPlaces places;
    std::unique_ptr<Defaults> defaults;
    // The silent output: sounds last as long as they would be heard.
    std::unique_ptr<AudioOutput> audio;
    EspeakSynth speech;
    Platform platform;
};

// Damages a settings file the way Qt refuses a whole file (a line without
// "="), keeping every line it had; the damaged bytes come back, empty when the
// file could not be changed.
QByteArray damageSettingsFile(const QString &iniPath);

// Runs the Qt event loop until pred holds or the wall-clock limit passes.
bool waitUntil(const std::function<bool()> &pred, int timeoutMs = 60000);
