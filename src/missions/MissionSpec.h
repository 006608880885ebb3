#pragma once
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// The operator's standing watch directive and what the console keeps for it.
struct MissionSpec
{
    enum class Readout { none, count, duration };
    static QString readoutName(Readout r);
    static std::optional<Readout> readoutFromName(const QString &name);

    QString id = newID();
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
    bool showsReadout() const { return readout != Readout::none; }
    bool needsAutoConfig() const { return !builtIn && !autoConfigured && !directive.trimmed().isEmpty(); }

    // Every key written, except "countLabel" when there is none.
    QJsonObject toJson() const;
    // Missing or null keys take their defaults; a key of the wrong type, or
    // an unknown readout, refuses the whole mission.
    static std::optional<MissionSpec> fromJson(const QJsonObject &obj);

    // The ten built-in missions, in library order.
    static const QList<MissionSpec> &templates();
    // The mission that applies when none is chosen (General Watch).
    static const MissionSpec &fallback();
    // A fresh id: a UUID in upper case, without braces.
    static QString newID();

    bool operator==(const MissionSpec &) const = default;
};

// What auto-configuration derives from a directive.
struct MissionConfig
{
    QString name;
    QString icon;
    MissionSpec::Readout readout = MissionSpec::Readout::none;
    std::optional<QString> label;
    QString rule;

    bool operator==(const MissionConfig &) const = default;
};
