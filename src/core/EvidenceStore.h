#pragma once
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class Clock;

// What the sidecar records beside a frame: the feed's meters and the scene
// engines' last readings, taken on the main thread at the moment of capture.
struct EvidenceFacts
{
    struct Label
    {
        QString name;
        double confidence = 0;
    };

    QString aiReport;
    QStringList animals;
    double audioDB = -60;
    QString cloudReport;
    int cloudThreat = 0;
    QString code;   // the feed's short code, as is
    QString device; // the feed's display name
    int humanCount = 0;
    bool humanPresent = false;
    double luma = 0;
    double motion = 0;
    bool nightVision = false;
    QString resolution;
    QVector<Label> sceneLabels;
};

// One frame to save. The image is shared, not copied, on its way to the writer.
struct EvidenceShot
{
    QImage frame;
    QString trigger;
    EvidenceFacts facts;
    // Seals the encoded frame and sidecar on the writer thread before any
    // byte reaches the disk; nothing back means sealing failed and nothing is
    // written. Leave empty when sealing is off.
    std::function<std::optional<QByteArray>(const QByteArray &plain)> seal;
};

// The file steps of one save. Every file is written whole under a temporary
// name in the evidence folder, then moved to its own name by a rename that
// never replaces a file. Tests swap the steps to fail or stop between them.
struct EvidenceFiles
{
    // Writes all of `bytes` to a new private file in `dir`: its path, or the
    // errno that stopped it (a short write with no error counts as ENOSPC).
    std::function<std::variant<QString, int>(const QString &dir, const QByteArray &bytes)> writeTemp;
    // Renames `from` to `to` unless something is at `to`: 0, or an errno
    // (EEXIST when the name is taken).
    std::function<int(const QString &from, const QString &to)> publish;

    static const EvidenceFiles &disk();
};

// The outcome of one save, delivered on the thread that owns the store.
struct EvidenceResult
{
    bool ok = false;
    QString path;     // absolute path of the frame file
    QString fileName; // its last path component
    QImage thumbnail; // the frame, scaled down for the in-memory list
    QDateTime date;   // the snapshot's date
    QString error;    // why nothing was saved, as the log says it; empty when ok
};

// The file side of evidence capture: names, encodes and writes a frame with
// its JSON sidecar into the evidence folder off the main thread, then keeps
// the folder at its newest frames. Writes run one at a time in order.
class EvidenceStore final
{
public:
    static constexpr int keepFrames = 400;
    static constexpr int jpegQuality = 90;
    static constexpr int slugLimit = 48;
    static constexpr int thumbnailWidth = 960;

    using Done = std::function<void(const EvidenceResult &)>;

    // Create on the main thread: results come back to the creating thread.
    EvidenceStore(QString dir, const Clock *clock);
    // Waits for writes in flight; their results are dropped.
    ~EvidenceStore();

    const QString &dir() const { return folder; }

    // Reads the clock three times (name stamp, sidecar time, snapshot date),
    // then encodes, writes, seals and prunes on the writer thread. `done` runs
    // later on the creating thread, unless `receiver` was given and is gone.
    void save(EvidenceShot shot, QObject *receiver, Done done);

    // Blocks until every queued write and prune has finished, or for `ms` at
    // most; true when all have.
    bool waitForDone(int ms = -1);

    // "motion Δ37%" → "motion-δ37": lower-cased, split at everything that is
    // not a letter, mark or digit, capped so long subjects cannot break a save.
    static QString slug(const QString &trigger);
    // "kestrel-cam-01-20260314-120000-person.jpg"; copy 2 and up adds "-<copy>".
    static QString frameFileName(const QString &code, const QDateTime &stamp, const QString &trigger,
                                 int copy = 1);
    static QByteArray sidecarJson(const EvidenceFacts &facts, const QString &trigger,
                                  const QDateTime &timestamp);

    // The writer's work for one frame, synchronous; never leaves a partial file.
    static EvidenceResult write(const QString &dir, const EvidenceShot &shot, const QDateTime &stamp,
                                const QDateTime &timestamp, const EvidenceFiles &files = EvidenceFiles::disk());

    // Temporary files a crash left in the folder (these saves' and the
    // vault's), and with `sidecars` the sidecars whose frame is gone; start-up
    // removes them before anything is listed. Returns how many went.
    static int sweep(const QString &dir, bool sidecars = true);
    static bool isTemporaryName(const QString &fileName);

    // Replaces the file steps of later saves; for tests.
    void setFiles(EvidenceFiles files);

    // Deletes the oldest "*.jpg" frames (by modification time) and their
    // ".json" sidecars until `keep` remain. Returns how many frames went.
    static int pruneEvidence(const QString &dir, int keep);

private:
    QString folder;
    const Clock *clock;
    std::shared_ptr<const EvidenceFiles> files;
    std::unique_ptr<QObject> home; // lives on the creating thread; results are posted to it
    QThreadPool writer;
};
