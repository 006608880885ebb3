#pragma once
#include <QString>

// Where the console keeps its files. Folders are created on demand.
class Places
{
public:
    virtual ~Places() = default;
    // ~/.config/kestrel (0700): keys, JSON files, settings.ini.
    virtual QString configDir() const = 0;
    // ~/Pictures/Kestrel: evidence frames, sidecars, daily logs.
    virtual QString evidenceDir() const = 0;
    // ~/Videos/Kestrel (0700): clips, recordings, timelapses.
    virtual QString clipsDir() const = 0;
    // A private 0700 folder for short-lived plain copies; empty when none can be made.
    virtual QString privateTempDir() const = 0;

    QString configFile(const QString &name) const { return configDir() + "/" + name; }
};

class XdgPlaces final : public Places
{
public:
    QString configDir() const override;
    QString evidenceDir() const override;
    QString clipsDir() const override;
    QString privateTempDir() const override;

    // Creates path (with parents); mode applies to the last folder.
    static bool ensureDir(const QString &path, bool privateMode = false);
    // Takes group and other rights off every file in `dir` (links left alone).
    static void makeFilesPrivate(const QString &dir);
};
