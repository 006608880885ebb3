#pragma once
#include "feeds/LogEntry.h"
#include "ops/Vault.h"
#include <QList>
#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

class Delay;

// Finished clips left plain while sealing is on, each with its mark and the
// reason it could not be sealed. One job at a time seals them: a look every
// 30 s while any wait, one after a clip seals, one after a saved frame for
// the clips a frame can cure (its seal shows the key reads again; a file
// that changed is simply tried again). A look never takes the room live
// recording needs.
class KeptClips final : public QObject
{
    Q_OBJECT
public:
    struct Space
    {
        quint64 free = 0;  // bytes an ordinary user may still write
        quint64 total = 0; // the file system's size
    };
    // The space of the file system holding a path; nothing when unknown.
    // Called on worker threads.
    using SpaceSource = std::function<std::optional<Space>(const QString &path)>;
    using Say = std::function<void(const QString &text, LogEntry::Level level)>;
    enum class Occasion { timer, clipSealed, frameSaved };
    static constexpr double lookSeconds = 30.0;

    // `quitting` turns true once the quit has begun: no look starts after it.
    KeptClips(Delay *delay, Say say, std::function<bool()> quitting, QObject *parent = nullptr);

    static std::optional<Space> diskSpace(const QString &path);
    SpaceSource spaceSource() const { return space; }
    void setSpaceSource(SpaceSource source) { space = std::move(source); }
    // Left free for live recording: min(max(256 MB, 5%), 25%) of the file system.
    static quint64 reserve(quint64 total);
    // Whether a sealed copy of `clip` fits beside it with the reserve left
    // over; every seal of a clip asks, so two at once still leave it. A clip
    // that cannot be looked at passes: its seal finds out what became of it.
    static bool roomToSeal(const SpaceSource &space, const QString &clip);
    // Whether a plain clip holds nothing that plays: empty, or its MP4 boxes
    // end before both its index and some pictures are whole. Anything not
    // laid out as an MP4 from its first byte on (a sealed file) is no such clip.
    static bool nothingWhole(const QString &clip);

    // At start: removes the clips an earlier run ended before any of them
    // was whole, each said by name, seals the other clips it left marked,
    // and keeps those it cannot seal.
    void takeMarked(const QString &folder);
    // A clip that just failed its seal: said by name, then waits.
    void keepFresh(const QString &clip, Vault::Failure why);
    void look(Occasion occasion);

    QStringList waiting() const;
    static QString keptLine(const QString &clip, Vault::Failure why);

private:
    struct Entry
    {
        QString clip;
        Vault::Failure why = Vault::Failure::none;
    };
    struct Outcome
    {
        QList<Entry> plain;
        QStringList settled; // sealed, or gone
        int sealed = 0;
    };
    void keep(const QList<Entry> &clips);
    void settle(const Outcome &out);
    void armTimer();
    void finished();

    Delay *delay;
    Say say;
    std::function<bool()> quitting;
    SpaceSource space = &KeptClips::diskSpace;
    QList<Entry> entries;
    Vault::Failure said = Vault::Failure::none; // the cause last said
    bool running = false;
    std::optional<Occasion> again; // asked for while a job ran
    bool timerDue = false;
};
