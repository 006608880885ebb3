#pragma once
#include <QString>
#include <optional>

// The operator's standing watch directive and what the console keeps for it.
struct MissionSpec
{
    enum class Readout { none, count, duration };

    QString id;
    QString name;
    QString icon;
    QString directive;
    Readout readout = Readout::none;
    std::optional<QString> countLabel;
    QString countRule;
    bool alertOnMatch = false;
    bool captureOnMatch = false;
    bool builtIn = false;
    bool autoConfigured = false;

    bool countsThings() const { return readout == Readout::count && countLabel && !countLabel->isEmpty(); }
    bool tracksDuration() const { return readout == Readout::duration; }

    // The mission that applies when none is chosen (General Watch).
    static const MissionSpec &fallback();

    bool operator==(const MissionSpec &) const = default;
};
