#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

struct Platform;

// Seals saved evidence with AES-256-GCM under a key kept in the config folder.
// Sealed data: "KSV1", 12-byte nonce, ciphertext, 16-byte tag. Every member is
// static; configure() tells the vault where the config folder, the user
// defaults and the evidence folders are before anything else is called.
class Vault final
{
public:
    Vault() = delete;

    using AlertSink = std::function<void(const QString &)>;

    // Points the vault at the platform's places and defaults and forgets any
    // key loaded so far. The sinks receive, on the main thread, the lines the
    // vault raises about its key: an alert when it replaced a bad key file or
    // could make none, a warning when it tightened the key file's rights.
    // Leftover plaintext copies of an earlier run are removed here.
    static void configure(const Platform &platform, AlertSink alertSink = {}, AlertSink warnSink = {});

    static QByteArray magic();
    // The user default "vaultSealing"; absent reads false.
    static bool sealingEnabled();
    static void setSealingEnabled(bool on);
    static QString keyPath();
    // True while the last attempt found no usable key: nothing is sealed
    // until a later use loads or makes one.
    static bool sealingRefused();

    // Sealing off: the input unchanged. On: the sealed form, or nothing when
    // no key is usable or the encryption fails.
    static std::optional<QByteArray> seal(const QByteArray &data);
    // Data without the magic comes back unchanged; sealed data opens to its
    // plaintext or to nothing (too short, altered, other key).
    static std::optional<QByteArray> open(const QByteArray &data);

    static bool isSealed(const QString &path);
    // Why a file could not be sealed.
    enum class Failure { none, key, space, changed, io };
    // Seals a plain file in one atomic replace; does nothing when sealing is
    // off, the file is already sealed or anything fails (and says why). A
    // link stays: the file it names is sealed where it is. A mark left by
    // markForSealing() goes once the file is sealed.
    static Failure encryptInPlace(const QString &path);
    // Seals a finished clip. One that cannot be sealed now is kept plain with
    // its mark, whatever sealing was when it began, so a later seal or the
    // next start seals it; one deleted meanwhile stays gone.
    enum class Kept { sealed, plain, gone };
    static Kept sealClip(const QString &path, Failure *why = nullptr);
    // Deletes a file (and its seal mark) in turn with the vault's final
    // renames, so a seal or an unseal under way never puts it back. True
    // when nothing is left at the path.
    static bool remove(const QString &path);
    // Called, on whichever thread does the work, as each part of a file being
    // sealed or opened is written and as each file is done: a sign of
    // progress that stops when the work hangs.
    static void onProgress(std::function<void()> progress);
    // For tests: called just before a sealed or opened copy replaces the
    // file it was made from, with the name it is about to take.
    static void beforeReplacing(std::function<void(const QString &)> hook);
    // With sealing on, marks the file (a clip as it starts) as one to seal,
    // so that a process ended before sealing it leaves it to the next start:
    // a hidden empty file beside it.
    static void markForSealing(const QString &path);
    // Seals, in the background, each marked file of `folder` that is still
    // plain, and drops the marks of files gone, sealed, or no longer to be
    // sealed (sealing off). Only the marks there when called are taken: a
    // clip started later is not touched. `done` gets, on the main thread,
    // the files still plain with their marks, why the first of them was not
    // sealed, and how many were sealed. A file `mayWrite` refuses is not
    // written: it stays plain for want of space.
    struct MarkedPass
    {
        QStringList plain;
        Failure why = Failure::none;
        int sealed = 0;
    };
    static void sealMarked(const QString &folder, std::function<void(const MarkedPass &)> done = {},
                           std::function<bool(const QString &)> mayWrite = {});
    // Restores a sealed file to plain form atomically (a link's target, the
    // link left as it is); true only when done.
    static bool decryptInPlace(const QString &path);
    static std::optional<QByteArray> decryptedData(const QString &path);
    // A plaintext copy in the private temporary folder; the caller hands it
    // to discardTemp() when done.
    static std::optional<QString> decryptToTemp(const QString &path);
    // Removes a copy made by decryptToTemp(); paths elsewhere are left alone.
    static void discardTemp(const QString &copyPath);

    // Writes a secret (an API key) to `path` in one atomic replace: created
    // 0600, in its folder made 0700, flushed before it takes the name. True
    // only when the whole file is in place; on failure any earlier file is
    // left as it was.
    static bool writeSecret(const QString &path, const QByteArray &data);

    // Restores every sealed file of the evidence and clip folders on a
    // background thread; completion gets the count on the main thread.
    static void unsealLibrary(std::function<void(int)> completion);
};
