#include "ops/Vault.h"
#include "platform/Defaults.h"
#include "platform/Places.h"
#include "platform/QuitWaits.h"
#include "platform/Platform.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QUuid>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <array>
#include <condition_variable>
#include <thread>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kMagicSize = 4;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
constexpr int kHeaderSize = kMagicSize + kNonceSize;
constexpr int kOverhead = kHeaderSize + kTagSize;
constexpr int kKeySize = 32;
constexpr size_t kChunk = 2 * 1024 * 1024;
// The most written at once: a 256 KB piece takes 16 s at 16 KB/s.
constexpr size_t kPiece = 256 * 1024;
const char kMagic[kMagicSize] = {'K', 'S', 'V', '1'};

using Key = std::array<unsigned char, kKeySize>;

struct VaultState
{
    std::mutex lock;
    Places *places = nullptr;
    Defaults *defaults = nullptr;
    Vault::AlertSink alert;
    Vault::AlertSink warn;
    bool keyTried = false;
    std::optional<Key> key;
    QString rejected;  // where a bad key file went, until a new key is in place
    QString lastAlert; // the key failure last said, until a key is in place
};

VaultState &state()
{
    static VaultState s;
    return s;
}

QByteArray encoded(const QString &path) { return QFile::encodeName(path); }

void raiseAlert(const Vault::AlertSink &sink, const QString &text)
{
    if (!sink)
        return;
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [sink, text] { sink(text); }, Qt::QueuedConnection);
    else
        sink(text);
}

// Owns a file descriptor for the length of one operation.
class Fd
{
public:
    explicit Fd(int fd = -1) : fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd; }
    void release() { fd = -1; }
    explicit operator bool() const { return fd >= 0; }
    void reset(int next = -1)
    {
        if (fd >= 0)
            ::close(fd);
        fd = next;
    }
    bool close()
    {
        const int f = fd;
        fd = -1;
        return ::close(f) == 0;
    }

private:
    int fd;
};

Fd openForReading(const QString &path) { return Fd(::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC)); }

// Reads exactly n bytes unless the file ends first; -1 on error.
ssize_t readFull(int fd, void *buf, size_t n)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::read(fd, static_cast<char *>(buf) + done, n - done);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        done += size_t(r);
    }
    return ssize_t(done);
}

bool writeFull(int fd, const void *buf, size_t n)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd, static_cast<const char *>(buf) + done, n - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w == 0)
            errno = ENOSPC;
        if (w <= 0)
            return false;
        done += size_t(w);
    }
    return true;
}

// The final renames of sealing and opening, and the console's deletes, take
// turns: a file deleted while it was being sealed is never put back.
std::mutex &replaceLock()
{
    static std::mutex lock;
    return lock;
}

struct Hooks
{
    std::mutex lock;
    std::function<void()> progress;
    std::function<void(const QString &)> beforeReplace;
};

Hooks &hooks()
{
    static Hooks h;
    return h;
}

void reportProgress()
{
    std::function<void()> progress;
    {
        std::lock_guard guard(hooks().lock);
        progress = hooks().progress;
    }
    if (progress)
        progress();
    QuitWaits::report();
}

// True while `name` is still the file that was opened as `opened`.
bool stillNames(const QString &name, const struct stat &opened)
{
    struct stat st;
    return ::lstat(encoded(name).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == opened.st_dev
        && st.st_ino == opened.st_ino;
}

// A full disk, a quota or a cap on file sizes: more space is the cure.
Vault::Failure failureOf(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG ? Vault::Failure::space : Vault::Failure::io;
}

// A file written beside its target and moved over it only when complete, so
// a crash leaves the old content or the new, never a torn mix. No flush to
// disk before the move: ext4 and btrfs order a replacing rename after the new
// data, and waiting on the disk would make sealing a clip disk-bound.
class AtomicFile
{
public:
    AtomicFile(const QString &target, mode_t mode) : target(target)
    {
        const QString dir = QFileInfo(target).absolutePath();
        for (int attempt = 0; attempt < 8 && !fd; ++attempt) {
            // Joined, not templated: a folder name may hold "%1" itself.
            temp = dir + QStringLiteral("/.kestrel-%1.part").arg(QRandomGenerator::global()->generate(), 8, 16, QChar('0'));
            fd.reset(::open(encoded(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0600));
            if (!fd && errno != EEXIST)
                break;
        }
        // Created with at most owner rights so no one else can read it half-way;
        // the wanted mode is set before any byte is written.
        if (fd && (mode & 07777) != (mode & 0600))
            ::fchmod(fd.get(), mode & 07777);
    }
    ~AtomicFile()
    {
        if (!committed && !temp.isEmpty()) {
            fd.reset();
            ::unlink(encoded(temp).constData());
        }
    }
    bool isOpen() const { return bool(fd); }
    int handle() const { return fd.get(); }
    // Why the copy was not made or did not take the name: 0 while nothing failed.
    Vault::Failure failure() const { return failed; }
    // In pieces, each a sign of progress as it reaches the file: on a slow
    // disk a whole chunk can take longer than a quit waits for silence.
    bool write(const void *buf, size_t n)
    {
        const char *at = static_cast<const char *>(buf);
        while (n > 0) {
            const ssize_t w = ::write(fd.get(), at, std::min(n, kPiece));
            if (w < 0 && errno == EINTR)
                continue;
            if (w == 0)
                errno = ENOSPC;
            if (w <= 0) {
                failed = failureOf(errno);
                return false;
            }
            at += w;
            n -= size_t(w);
            written += off_t(w);
            reportProgress();
        }
        return true;
    }
    off_t offset() const { return written; }
    // With `replaces`, the target is replaced only while it is still the
    // file that was read to make this one (else a file deleted meanwhile
    // would come back); the copy is dropped otherwise.
    bool commit(const struct stat *replaces = nullptr)
    {
        if (!fd || !fd.close()) {
            failed = failureOf(errno);
            return false;
        }
        if (replaces) {
            std::function<void(const QString &)> before;
            {
                std::lock_guard guard(hooks().lock);
                before = hooks().beforeReplace;
            }
            if (before)
                before(target);
        }
        std::lock_guard guard(replaceLock());
        if (replaces && !stillNames(target, *replaces)) {
            failed = Vault::Failure::changed;
            return false;
        }
        if (::rename(encoded(temp).constData(), encoded(target).constData()) != 0) {
            failed = failureOf(errno);
            return false;
        }
        committed = true;
        reportProgress();
        return true;
    }

private:
    QString target;
    QString temp;
    Fd fd;
    off_t written = 0;
    bool committed = false;
    Vault::Failure failed = Vault::Failure::none;
};

struct CipherFree
{
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

Cipher startCipher(const Key &key, const unsigned char *nonce, bool encrypt)
{
    Cipher ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return {};
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1
        || EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce, -1) != 1)
        return {};
    return ctx;
}

bool update(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t n)
{
    // EVP takes int lengths; feed large buffers in slices.
    while (n > 0) {
        const int slice = int(std::min<size_t>(n, 1u << 30));
        int outLen = 0;
        if (EVP_CipherUpdate(ctx, out, &outLen, in, slice) != 1 || outLen != slice)
            return false;
        out += slice;
        in += slice;
        n -= size_t(slice);
    }
    return true;
}

// --- key -------------------------------------------------------------------

QString keyFilePath(const VaultState &s)
{
    return s.places ? s.places->configFile(QStringLiteral("evidence.key")) : QString();
}

// What stands at the key's path. Only the file itself can condemn it (a link,
// anything but a regular file, any size but the key's); an error that says
// nothing about the file (no descriptor to spare, no memory, an interrupted
// or failed read, no access) leaves it where it is, to be read again later.
struct KeyRead
{
    enum class Kind { key, missing, badShape, unreadable } kind;
    int error = 0;          // errno behind `missing` and `unreadable`
    bool loosened = false;  // the file's rights were tightened on the way
    Key key {};
};

KeyRead readKeyFile(const QString &path)
{
    using Kind = KeyRead::Kind;
    // Non-blocking: a pipe with no writer would hold the open for ever.
    Fd fd(::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) {
        const int why = errno;
        if (why == ENOENT || why == ENOTDIR)
            return {Kind::missing, why};
        // A link (ELOOP) or a socket (ENXIO) fails to open; what is there decides.
        struct stat st;
        if (::lstat(encoded(path).constData(), &st) != 0)
            return {errno == ENOENT ? Kind::missing : Kind::unreadable, why};
        return {S_ISREG(st.st_mode) ? Kind::unreadable : Kind::badShape, why};
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return {Kind::unreadable, errno};
    if (!S_ISREG(st.st_mode) || st.st_size != kKeySize)
        return {Kind::badShape};
    KeyRead read{Kind::key};
    unsigned char extra;
    const ssize_t n = readFull(fd.get(), read.key.data(), read.key.size());
    const ssize_t more = n == kKeySize ? readFull(fd.get(), &extra, 1) : 0;
    if (n < 0 || more < 0)
        return {Kind::unreadable, errno};
    if (n != kKeySize || more != 0)
        return {Kind::badShape}; // it changed size under us
    // A key others can read is no secret: owner-only again before any use.
    if ((st.st_mode & 0077) != 0 && ::fchmod(fd.get(), 0600) == 0)
        read.loosened = true;
    return read;
}

// Publishes a fresh key without ever replacing an existing file: the bytes
// go to a new 0600 file first, which is then linked in only if the name is
// still free.
enum class Made { made, exists, failed };
Made createKeyFile(const QString &path, Key &key, int *error)
{
    *error = 0;
    if (RAND_bytes(key.data(), kKeySize) != 1)
        return Made::failed;
    const QString temp = path + QStringLiteral(".new-%1").arg(QRandomGenerator::global()->generate(), 8, 16, QChar('0'));
    Fd fd(::open(encoded(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) {
        *error = errno;
        return Made::failed;
    }
    const bool written = writeFull(fd.get(), key.data(), key.size()) && ::fsync(fd.get()) == 0 && fd.close();
    Made result = Made::failed;
    if (!written)
        *error = errno;
    else if (::link(encoded(temp).constData(), encoded(path).constData()) == 0)
        result = Made::made;
    else if (errno == EEXIST)
        result = Made::exists;
    else
        *error = errno;
    ::unlink(encoded(temp).constData());
    return result;
}

// The set-aside file keeps the old key's bytes, so it is made owner-only
// whatever rights it had (a link has none of its own).
QString setAside(const QString &path)
{
    const QString aside = path + QStringLiteral(".rejected-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = aside;
    for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = aside + QStringLiteral("-%1").arg(n);
    if (::rename(encoded(path).constData(), encoded(name).constData()) != 0)
        return {}; // errno says why
    struct stat st;
    if (::lstat(encoded(name).constData(), &st) == 0 && !S_ISLNK(st.st_mode))
        ::chmod(encoded(name).constData(), S_ISDIR(st.st_mode) ? 0700 : 0600);
    return QFileInfo(name).fileName();
}

QString causeOf(int error)
{
    return error ? QString::fromLocal8Bit(std::strerror(error)).toUpper() : QStringLiteral("UNKNOWN ERROR");
}

// Without a key nothing can be sealed: a capture that must be sealed is not
// saved, a clip is kept plain until it can be. The operator hears it once,
// with the reason.
QString noKeyAlert(const VaultState &s, const QString &cause)
{
    const QString moved = s.rejected.isEmpty() ? QString() : QStringLiteral(" — OLD KEY MOVED TO ") + s.rejected;
    return QStringLiteral("EVIDENCE KEY COULD NOT BE MADE — %1%2 — NO FRAME IS SAVED AND CLIPS ARE KEPT UNSEALED WHILE SEALING IS ON").arg(cause, moved);
}

QString unreadableAlert(const QString &path, int error)
{
    return QStringLiteral("EVIDENCE KEY COULD NOT BE READ — %1: %2 — NO FRAME IS SAVED AND CLIPS ARE KEPT UNSEALED WHILE SEALING IS ON")
        .arg(path, causeOf(error));
}

// A failure that persists from one capture to the next is said once.
void alertOnce(VaultState &s, const QString &text)
{
    if (text == s.lastAlert)
        return;
    s.lastAlert = text;
    raiseAlert(s.alert, text);
}

// Loads the key on first use and keeps it for the configuration. A bad key
// file (wrong length, not a regular file, a link) is set aside, never
// overwritten, and a fresh key takes its place, so evidence keeps being
// sealed; what the old key sealed is untouched. Any other failure leaves the
// key file alone and is tried again at the next use: a passing shortage of
// descriptors or memory must not cost the evidence sealed so far.
std::optional<Key> loadKey()
{
    using Kind = KeyRead::Kind;
    VaultState &s = state();
    std::lock_guard guard(s.lock);
    if (s.key)
        return s.key;
    s.keyTried = true;
    const QString path = keyFilePath(s);
    if (path.isEmpty())
        return std::nullopt;
    const auto found = [&](const Key &key) {
        s.key = key;
        if (!s.rejected.isEmpty())
            raiseAlert(s.alert, QStringLiteral("EVIDENCE KEY UNREADABLE — MOVED TO %1 — A NEW KEY SEALS FROM NOW ON").arg(s.rejected));
        s.rejected.clear();
        s.lastAlert.clear();
        return s.key;
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
        const KeyRead read = readKeyFile(path);
        switch (read.kind) {
        case Kind::key:
            if (read.loosened)
                raiseAlert(s.warn, QStringLiteral("EVIDENCE KEY WAS READABLE BY OTHERS — SET BACK TO OWNER ONLY"));
            return found(read.key);
        case Kind::unreadable:
            alertOnce(s, unreadableAlert(path, read.error));
            return std::nullopt;
        case Kind::badShape: {
            const QString aside = setAside(path);
            if (aside.isEmpty()) {
                const int why = errno;
                if (why == ENOENT)
                    continue; // gone meanwhile: look again
                alertOnce(s, noKeyAlert(s, QStringLiteral("%1 COULD NOT BE MOVED ASIDE: %2").arg(path, causeOf(why))));
                return std::nullopt;
            }
            s.rejected = aside;
            break;
        }
        case Kind::missing:
            break;
        }
        Key fresh;
        int error = 0;
        switch (createKeyFile(path, fresh, &error)) {
        case Made::made:
            return found(fresh);
        case Made::exists:
            continue; // made by someone else meanwhile: read that one
        case Made::failed:
            // A key that cannot be kept would seal evidence no later run opens.
            alertOnce(s, noKeyAlert(s, QStringLiteral("CANNOT WRITE %1: %2").arg(path, causeOf(error))));
            return std::nullopt;
        }
    }
    alertOnce(s, noKeyAlert(s, QStringLiteral("%1 KEEPS CHANGING").arg(path)));
    return std::nullopt;
}

// --- streams ----------------------------------------------------------------

// Chunk buffers outlive each operation: a fresh buffer costs a page fault per
// page on every call, which showed up as a third of the time to seal a clip.
class BufferPool
{
public:
    static BufferPool &shared()
    {
        static BufferPool pool;
        return pool;
    }
    std::unique_ptr<unsigned char[]> take()
    {
        std::lock_guard guard(lock);
        if (spare.empty())
            return std::unique_ptr<unsigned char[]>(new unsigned char[kChunk]);
        std::unique_ptr<unsigned char[]> b = std::move(spare.back());
        spare.pop_back();
        return b;
    }
    void give(std::unique_ptr<unsigned char[]> b)
    {
        std::lock_guard guard(lock);
        if (b && spare.size() < kKept)
            spare.push_back(std::move(b));
    }

private:
    static constexpr size_t kKept = 6;
    std::mutex lock;
    std::vector<std::unique_ptr<unsigned char[]>> spare;
};

// Buffers borrowed from the pool for one operation.
struct Borrowed
{
    explicit Borrowed(int count)
    {
        for (int i = 0; i < count; ++i)
            bufs.push_back(BufferPool::shared().take());
    }
    ~Borrowed()
    {
        for (auto &b : bufs)
            BufferPool::shared().give(std::move(b));
    }
    unsigned char *operator[](size_t i) const { return bufs[i].get(); }
    std::vector<std::unique_ptr<unsigned char[]>> bufs;
};

// Three stages over a ring of chunk buffers: a reader thread fills them, the
// calling thread ciphers them in place, a writer thread writes them out. Each
// stage runs on its own core, so a large file costs about its cipher time.
class Pipeline
{
public:
    Pipeline(int in, AtomicFile &out, EVP_CIPHER_CTX *ctx, off_t limit)
        : in(in), out(out), ctx(ctx), chunks(size_t((limit + off_t(kChunk) - 1) / off_t(kChunk))), limit(limit),
          ring(kSlots)
    {
    }

    bool run()
    {
        std::thread reader, writer;
        try {
            reader = std::thread([this] { readAll(); });
            writer = std::thread([this] { writeAll(); });
        } catch (const std::system_error &) {
            advance(ring.at(0), State::empty, false);
            if (reader.joinable())
                reader.join();
            return false;
        }
        for (size_t i = 0; i < chunks; ++i) {
            Slot &slot = ring.at(i);
            if (!waitFor(slot, State::filled))
                break;
            const bool ok = !ctx || update(ctx, ring[i % kSlots], ring[i % kSlots], slot.length);
            advance(slot, State::ciphered, ok);
            if (!ok)
                break;
        }
        reader.join();
        writer.join();
        return !failed;
    }

private:
    static constexpr size_t kSlots = 4;
    enum class State { empty, filled, ciphered };
    struct Slot
    {
        State state = State::empty;
        size_t length = 0;
    };
    struct Ring : Borrowed
    {
        explicit Ring(size_t n) : Borrowed(int(n)), cells(n) {}
        Slot &at(size_t chunk) { return cells[chunk % cells.size()]; }
        std::vector<Slot> cells;
    };

    // False when the pipeline failed elsewhere while waiting.
    bool waitFor(Slot &slot, State wanted)
    {
        std::unique_lock guard(lock);
        wake.wait(guard, [&] { return slot.state == wanted || failed; });
        return !failed;
    }
    void advance(Slot &slot, State next, bool ok)
    {
        {
            std::lock_guard guard(lock);
            slot.state = next;
            failed = failed || !ok;
        }
        wake.notify_all();
    }

    void readAll()
    {
        off_t left = limit;
        for (size_t i = 0; i < chunks; ++i) {
            Slot &slot = ring.at(i);
            if (!waitFor(slot, State::empty))
                return;
            const size_t n = size_t(std::min<off_t>(left, off_t(kChunk)));
            slot.length = n;
            left -= off_t(n);
            const bool ok = readFull(in, ring[i % kSlots], n) == ssize_t(n);
            advance(slot, State::filled, ok);
            if (!ok)
                return;
        }
    }

    void writeAll()
    {
        off_t at = out.offset();
        for (size_t i = 0; i < chunks; ++i) {
            Slot &slot = ring.at(i);
            if (!waitFor(slot, State::ciphered))
                return;
            const size_t n = slot.length;
            const bool ok = out.write(ring[i % kSlots], n);
            // Start the disk write of this chunk now rather than at the rename,
            // so the data is under way while the rest is still being ciphered.
            if (ok)
                ::sync_file_range(out.handle(), at, off_t(n), SYNC_FILE_RANGE_WRITE);
            at += off_t(n);
            advance(slot, State::empty, ok);
            if (!ok)
                return;
        }
    }

    const int in;
    AtomicFile &out;
    EVP_CIPHER_CTX *const ctx;
    const size_t chunks;
    const off_t limit;
    Ring ring;
    std::mutex lock;
    std::condition_variable wake;
    bool failed = false;
};

// Copies `limit` bytes of `in` from its current offset (the rest of the
// file when limit < 0) into `out`, through the cipher when there is one.
bool pumpStream(int in, AtomicFile &out, EVP_CIPHER_CTX *ctx, off_t limit = -1)
{
    if (limit < 0) {
        struct stat st;
        const off_t at = ::lseek(in, 0, SEEK_CUR);
        if (at < 0 || ::fstat(in, &st) != 0)
            return false;
        limit = st.st_size - at;
    }
    if (limit > off_t(kChunk))
        return Pipeline(in, out, ctx, limit).run();
    // Evidence frames and sidecars fit one chunk: no threads for them.
    Borrowed buf(1);
    const size_t n = size_t(limit);
    return readFull(in, buf[0], n) == ssize_t(n) && (!ctx || update(ctx, buf[0], buf[0], n)) && out.write(buf[0], n);
}

// Seals `in` (from its current offset to the end) into `out`.
bool sealStream(int in, AtomicFile &out, const Key &key)
{
    unsigned char header[kHeaderSize];
    std::memcpy(header, kMagic, kMagicSize);
    if (RAND_bytes(header + kMagicSize, kNonceSize) != 1)
        return false;
    Cipher ctx = startCipher(key, header + kMagicSize, true);
    if (!ctx || !out.write(header, sizeof header))
        return false;
    int finalLen = 0;
    unsigned char tag[kTagSize];
    unsigned char none[16];
    return pumpStream(in, out, ctx.get()) && EVP_EncryptFinal_ex(ctx.get(), none, &finalLen) == 1 && finalLen == 0
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1 && out.write(tag, kTagSize);
}

// Opens the sealed file `in` of `size` bytes into `out`; false when the tag
// does not verify (the caller then discards `out`).
bool openStream(int in, off_t size, AtomicFile &out)
{
    if (size < kOverhead)
        return false;
    unsigned char header[kHeaderSize];
    unsigned char tag[kTagSize];
    if (::pread(in, header, kHeaderSize, 0) != kHeaderSize || std::memcmp(header, kMagic, kMagicSize) != 0
        || ::pread(in, tag, kTagSize, size - kTagSize) != kTagSize)
        return false;
    const std::optional<Key> key = loadKey();
    if (!key)
        return false;
    Cipher ctx = startCipher(*key, header + kMagicSize, false);
    if (!ctx || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1
        || ::lseek(in, kHeaderSize, SEEK_SET) != kHeaderSize)
        return false;
    int finalLen = 0;
    unsigned char none[16];
    return pumpStream(in, out, ctx.get(), size - kOverhead) && EVP_DecryptFinal_ex(ctx.get(), none, &finalLen) == 1;
}

// Closing the last descriptor of a replaced large file frees its pages and
// blocks, and waits for any of them still being written: tens of
// milliseconds for a clip. That cleanup happens on a thread of its own so the
// caller returns once the new file is in place.
void releaseReplaced(Fd &in, off_t size)
{
    if (!in || size <= off_t(kChunk))
        return;
    const int fd = in.get();
    try {
        std::thread([fd] { ::close(fd); }).detach();
        in.release();
    } catch (const std::system_error &) {
        // No thread to spare: close it here, as before.
    }
}

bool startsWithMagic(int fd)
{
    char head[kMagicSize];
    return ::pread(fd, head, kMagicSize, 0) == kMagicSize && std::memcmp(head, kMagic, kMagicSize) == 0;
}

QString vaultTempDir()
{
    VaultState &s = state();
    Places *places = nullptr;
    {
        std::lock_guard guard(s.lock);
        places = s.places;
    }
    const QString base = places ? places->privateTempDir() : QString();
    return base.isEmpty() ? QString() : base + QStringLiteral("/kestrel-vault");
}

// ".<name>.seal" beside the file.
constexpr QLatin1String markSuffix(".seal");

QString markOf(const QString &path)
{
    const QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + markSuffix;
}

// The name to replace with the sealed or opened form of the file open as
// `opened`: a link's target, so the link stays and the file it names is the
// one changed; nothing when the name no longer leads to that file.
QString replaceableName(const QString &path, const struct stat &opened)
{
    const QFileInfo info(path);
    const QString name = info.isSymLink() ? info.canonicalFilePath() : path;
    return !name.isEmpty() && stillNames(name, opened) ? name : QString();
}

bool ensurePrivateDir(const QString &dir)
{
    if (::mkdir(encoded(dir).constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    return ::lstat(encoded(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
        && (st.st_mode & 0077) == 0;
}

} // namespace

void Vault::configure(const Platform &platform, AlertSink alertSink, AlertSink warnSink)
{
    VaultState &s = state();
    {
        std::lock_guard guard(s.lock);
        s.places = platform.places;
        s.defaults = platform.defaults;
        s.alert = std::move(alertSink);
        s.warn = std::move(warnSink);
        s.keyTried = false;
        s.key.reset();
        s.rejected.clear();
        s.lastAlert.clear();
    }
    // Plain copies left behind by a crash are swept once per start.
    const QString dir = vaultTempDir();
    if (!dir.isEmpty())
        QDir(dir).removeRecursively();
}

QByteArray Vault::magic() { return QByteArray(kMagic, kMagicSize); }

bool Vault::sealingEnabled()
{
    VaultState &s = state();
    std::lock_guard guard(s.lock);
    return s.defaults && s.defaults->boolOr(QStringLiteral("vaultSealing"), false);
}

void Vault::setSealingEnabled(bool on)
{
    VaultState &s = state();
    std::lock_guard guard(s.lock);
    if (s.defaults)
        s.defaults->set(QStringLiteral("vaultSealing"), on);
}

QString Vault::keyPath()
{
    VaultState &s = state();
    std::lock_guard guard(s.lock);
    return keyFilePath(s);
}

bool Vault::sealingRefused()
{
    VaultState &s = state();
    std::lock_guard guard(s.lock);
    return s.keyTried && !s.key;
}

std::optional<QByteArray> Vault::seal(const QByteArray &data)
{
    if (!sealingEnabled())
        return data;
    const std::optional<Key> key = loadKey();
    if (!key)
        return std::nullopt;
    QByteArray out(kOverhead + data.size(), Qt::Uninitialized);
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    std::memcpy(o, kMagic, kMagicSize);
    if (RAND_bytes(o + kMagicSize, kNonceSize) != 1)
        return std::nullopt;
    Cipher ctx = startCipher(*key, o + kMagicSize, true);
    int finalLen = 0;
    if (!ctx || !update(ctx.get(), o + kHeaderSize, reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()))
        || EVP_EncryptFinal_ex(ctx.get(), o + kHeaderSize + data.size(), &finalLen) != 1 || finalLen != 0
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, o + kHeaderSize + data.size()) != 1)
        return std::nullopt;
    return out;
}

std::optional<QByteArray> Vault::open(const QByteArray &data)
{
    if (!data.startsWith(QByteArrayView(kMagic, kMagicSize)))
        return data;
    if (data.size() < kOverhead)
        return std::nullopt;
    const std::optional<Key> key = loadKey();
    if (!key)
        return std::nullopt;
    const auto *in = reinterpret_cast<const unsigned char *>(data.constData());
    const qsizetype n = data.size() - kOverhead;
    QByteArray out(n, Qt::Uninitialized);
    unsigned char tag[kTagSize];
    std::memcpy(tag, in + kHeaderSize + n, kTagSize);
    Cipher ctx = startCipher(*key, in + kMagicSize, false);
    int finalLen = 0;
    if (!ctx || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1
        || !update(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), in + kHeaderSize, size_t(n))
        || EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + n, &finalLen) != 1)
        return std::nullopt;
    return out;
}

bool Vault::isSealed(const QString &path)
{
    Fd fd = openForReading(path);
    return fd && startsWithMagic(fd.get());
}

Vault::Failure Vault::encryptInPlace(const QString &path)
{
    if (!sealingEnabled())
        return Failure::none;
    Fd in = openForReading(path);
    struct stat st;
    if (!in)
        return errno == ENOENT ? Failure::changed : Failure::io;
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return Failure::io;
    if (!startsWithMagic(in.get())) {
        const QString target = replaceableName(path, st);
        if (target.isEmpty())
            return Failure::changed;
        const std::optional<Key> key = loadKey();
        if (!key)
            return Failure::key;
        AtomicFile out(target, st.st_mode);
        if (!out.isOpen())
            return failureOf(errno);
        if (!sealStream(in.get(), out, *key) || !out.commit(&st))
            return out.failure() == Failure::none ? Failure::io : out.failure();
        releaseReplaced(in, st.st_size);
    }
    ::unlink(encoded(markOf(path)).constData());
    return Failure::none;
}

Vault::Kept Vault::sealClip(const QString &path, Failure *why)
{
    const Failure failed = encryptInPlace(path);
    if (why)
        *why = failed;
    if (isSealed(path))
        return Kept::sealed;
    if (!QFileInfo::exists(path)) {
        ::unlink(encoded(markOf(path)).constData());
        return Kept::gone;
    }
    markForSealing(path);
    return Kept::plain;
}

bool Vault::remove(const QString &path)
{
    std::lock_guard guard(replaceLock());
    ::unlink(encoded(path).constData());
    struct stat st;
    const bool gone = ::lstat(encoded(path).constData(), &st) != 0 && errno == ENOENT;
    if (gone)
        ::unlink(encoded(markOf(path)).constData());
    return gone;
}

void Vault::onProgress(std::function<void()> progress)
{
    std::lock_guard guard(hooks().lock);
    hooks().progress = std::move(progress);
}

void Vault::beforeReplacing(std::function<void(const QString &)> hook)
{
    std::lock_guard guard(hooks().lock);
    hooks().beforeReplace = std::move(hook);
}

void Vault::markForSealing(const QString &path)
{
    if (sealingEnabled())
        Fd(::open(encoded(markOf(path)).constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
}

void Vault::sealMarked(const QString &folder, std::function<void(const MarkedPass &)> done,
                       std::function<bool(const QString &)> mayWrite)
{
    QStringList files;
    for (const QString &mark : QDir(folder).entryList({QStringLiteral(".*") + markSuffix}, QDir::Files | QDir::Hidden | QDir::System))
        files << folder + QLatin1Char('/') + mark.mid(1).chopped(markSuffix.size());
    QThreadPool::globalInstance()->start([files, done = std::move(done), mayWrite = std::move(mayWrite)] {
        MarkedPass pass;
        for (const QString &file : files) {
            const bool sealing = sealingEnabled();
            const bool room = !sealing || !mayWrite || mayWrite(file);
            const Failure failed = room ? encryptInPlace(file) : Failure::space;
            // A clip that could not be sealed now (no key or no room for the
            // moment) keeps its mark for a later seal or the next start.
            if (!QFileInfo::exists(file) || !sealing) {
                ::unlink(encoded(markOf(file)).constData());
            } else if (!isSealed(file)) {
                pass.plain << file;
                if (pass.why == Failure::none)
                    pass.why = failed;
            } else if (failed == Failure::none) {
                ++pass.sealed;
            }
        }
        QCoreApplication *app = QCoreApplication::instance();
        if (app && done)
            QMetaObject::invokeMethod(app, [done, pass] { done(pass); }, Qt::QueuedConnection);
    });
}

bool Vault::decryptInPlace(const QString &path)
{
    Fd in = openForReading(path);
    struct stat st;
    if (!in || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode) || !startsWithMagic(in.get()))
        return false;
    const QString target = replaceableName(path, st);
    if (target.isEmpty())
        return false;
    AtomicFile out(target, st.st_mode);
    if (!out.isOpen() || !openStream(in.get(), st.st_size, out) || !out.commit(&st))
        return false;
    releaseReplaced(in, st.st_size);
    return true;
}

std::optional<QByteArray> Vault::decryptedData(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (uchar *mapped = file.map(0, file.size())) {
        const QByteArray view = QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), file.size());
        std::optional<QByteArray> out = open(view);
        // A plain file came back as the mapped view itself: copy it before unmapping.
        if (out && out->constData() == view.constData())
            out = QByteArray(view.constData(), view.size());
        return out;
    }
    const QByteArray all = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return open(all);
}

std::optional<QString> Vault::decryptToTemp(const QString &path)
{
    const QString dir = vaultTempDir();
    Fd in = openForReading(path);
    struct stat st;
    if (dir.isEmpty() || !in || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode) || !ensurePrivateDir(dir))
        return std::nullopt;
    const QString copy = dir + "/" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + "-"
        + QFileInfo(path).fileName();
    AtomicFile out(copy, 0600);
    if (!out.isOpen())
        return std::nullopt;
    const bool ok = startsWithMagic(in.get()) ? openStream(in.get(), st.st_size, out) : pumpStream(in.get(), out, nullptr);
    if (!ok || !out.commit())
        return std::nullopt;
    return copy;
}

void Vault::discardTemp(const QString &copyPath)
{
    const QString dir = vaultTempDir();
    const QFileInfo info(copyPath);
    if (!dir.isEmpty() && info.absolutePath() == QFileInfo(dir).absoluteFilePath())
        QFile::remove(info.absoluteFilePath());
}

void Vault::unsealLibrary(std::function<void(int)> completion)
{
    QStringList folders;
    {
        VaultState &s = state();
        std::lock_guard guard(s.lock);
        if (s.places)
            folders << s.places->evidenceDir() << s.places->clipsDir();
    }
    QThreadPool::globalInstance()->start([folders, completion = std::move(completion)] {
        int restored = 0;
        for (const QString &folder : folders) {
            const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            for (const QString &name : names)
                if (decryptInPlace(folder + "/" + name))
                    ++restored;
        }
        QCoreApplication *app = QCoreApplication::instance();
        if (app && completion)
            QMetaObject::invokeMethod(app, [completion, restored] { completion(restored); }, Qt::QueuedConnection);
    });
}

bool Vault::writeSecret(const QString &path, const QByteArray &data)
{
    if (!XdgPlaces::ensureDir(QFileInfo(path).absolutePath(), true))
        return false;
    AtomicFile out(path, 0600);
    return out.isOpen() && out.write(data.constData(), size_t(data.size())) && ::fsync(out.handle()) == 0
           && out.commit();
}
