#include "core/KeptClips.h"
#include "platform/Delay.h"
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr quint64 MiB = 1024 * 1024;
// What sealing adds to a file: magic, nonce and tag.
constexpr quint64 sealOverhead = 32;

// Why a clip is still plain, and when it will be sealed.
QString causeAndPromise(Vault::Failure why)
{
    switch (why) {
    case Vault::Failure::key: return QStringLiteral("KEY UNREADABLE — SEALED WHEN THE KEY CAN BE READ");
    case Vault::Failure::space: return QStringLiteral("NO SPACE LEFT ON THE DISK — SEALED WHEN THERE IS SPACE");
    case Vault::Failure::changed: return QStringLiteral("THE FILE CHANGED WHILE IT WAS SEALED — SEALED AT THE NEXT TRY");
    case Vault::Failure::none:
    case Vault::Failure::io: break;
    }
    return QStringLiteral("THE DISK FAILED A READ OR WRITE — SEALED AT THE NEXT TRY");
}

// A saved frame was just sealed: the key reads, and a file that changed
// under its seal may be still now. Space and a failing disk it says nothing of.
bool frameCures(Vault::Failure why) { return why == Vault::Failure::key || why == Vault::Failure::changed; }

} // namespace

KeptClips::KeptClips(Delay *delay, Say say, std::function<bool()> quitting, QObject *parent)
    : QObject(parent), delay(delay), say(std::move(say)), quitting(std::move(quitting))
{
}

std::optional<KeptClips::Space> KeptClips::diskSpace(const QString &path)
{
    struct statvfs fs;
    if (::statvfs(QFile::encodeName(path).constData(), &fs) != 0)
        return std::nullopt;
    return Space{quint64(fs.f_bavail) * fs.f_frsize, quint64(fs.f_blocks) * fs.f_frsize};
}

quint64 KeptClips::reserve(quint64 total)
{
    return std::min(std::max<quint64>(256 * MiB, total / 20), total / 4);
}

bool KeptClips::roomToSeal(const SpaceSource &space, const QString &clip)
{
    struct stat st;
    if (!space || ::stat(QFile::encodeName(clip).constData(), &st) != 0)
        return true;
    const std::optional<Space> now = space(clip);
    if (!now)
        return true;
    return now->free >= quint64(st.st_size) + sealOverhead + reserve(now->total);
}

bool KeptClips::nothingWhole(const QString &clip)
{
    // A link is sealed where it points; it is never taken for an empty clip.
    const int fd = ::open(QFile::encodeName(clip).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat st;
    bool index = false;
    bool pictures = false;
    bool layout = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const quint64 size = layout ? quint64(st.st_size) : 0;
    for (quint64 at = 0; layout && at + 8 <= size;) {
        unsigned char head[16];
        const ssize_t got = ::pread(fd, head, sizeof head, off_t(at));
        if (got < 8) {
            layout = false;
            break;
        }
        const auto be = [&](int from, int bytes) {
            quint64 v = 0;
            for (int i = 0; i < bytes; ++i)
                v = v << 8 | head[from + i];
            return v;
        };
        const QByteArray type(reinterpret_cast<const char *>(head + 4), 4);
        quint64 box = be(0, 4);
        if (box == 1)
            box = got >= 16 ? be(8, 8) : 0; // a 64-bit size follows
        else if (box == 0)
            box = size - at; // up to the end of the file
        // Every MP4 begins with its file type; anything else is not a clip
        // of ours to judge.
        if (box < 8 || (at == 0 && type != "ftyp")) {
            layout = false;
            break;
        }
        if (box > size - at)
            break; // the box the run was writing when it ended
        index = index || type == "moov";
        pictures = pictures || type == "mdat";
        at += box;
    }
    ::close(fd);
    return layout && !(index && pictures);
}

QString KeptClips::keptLine(const QString &clip, Vault::Failure why)
{
    return QStringLiteral("CLIP KEPT UNSEALED — SEALING FAILED: %1 — %2").arg(QFileInfo(clip).fileName(), causeAndPromise(why));
}

QStringList KeptClips::waiting() const
{
    QStringList clips;
    for (const Entry &e : entries)
        clips << e.clip;
    return clips;
}

void KeptClips::takeMarked(const QString &folder)
{
    running = true;
    const SpaceSource room = space;
    QPointer<KeptClips> self(this);
    // Filled on the pass's thread before it reports back.
    const auto emptied = std::make_shared<QStringList>();
    Vault::sealMarked(
        folder,
        [self, emptied](const Vault::MarkedPass &pass) {
            if (!self)
                return;
            // Sealed, it would be a clip that opens to nothing, called kept.
            for (const QString &clip : std::as_const(*emptied))
                self->say(QStringLiteral("CLIP LOST — THE LAST RUN ENDED BEFORE ANY OF IT WAS WRITTEN WHOLE: %1")
                              .arg(QFileInfo(clip).fileName()),
                          LogEntry::Level::alert);
            Outcome out;
            out.sealed = pass.sealed;
            for (const QString &clip : pass.plain)
                out.plain << Entry{clip, pass.why};
            self->settle(out);
            self->finished();
        },
        [room, emptied](const QString &clip) {
            // Gone, it is neither sealed nor kept, and its mark goes with it.
            if (nothingWhole(clip) && Vault::remove(clip)) {
                *emptied << clip;
                return false;
            }
            return roomToSeal(room, clip);
        });
}

void KeptClips::keepFresh(const QString &clip, Vault::Failure why)
{
    say(keptLine(clip, why), LogEntry::Level::alert);
    said = why;
    keep({Entry{clip, why}});
}

void KeptClips::keep(const QList<Entry> &clips)
{
    for (const Entry &kept : clips) {
        const auto same = std::find_if(entries.begin(), entries.end(), [&](const Entry &e) { return e.clip == kept.clip; });
        if (same == entries.end())
            entries << kept;
        else if (kept.why != Vault::Failure::none)
            same->why = kept.why;
    }
    // Said once per cause: looks that fail alike stay quiet.
    const Vault::Failure why = clips.isEmpty() ? Vault::Failure::none : clips.first().why;
    if (why != Vault::Failure::none && why != said) {
        const qsizetype n = clips.size();
        say(QStringLiteral("%1 %2 KEPT UNSEALED — %3")
                .arg(QString::number(n), n == 1 ? QStringLiteral("CLIP") : QStringLiteral("CLIPS"), causeAndPromise(why)),
            LogEntry::Level::alert);
        said = why;
    }
    armTimer();
}

void KeptClips::look(Occasion occasion)
{
    if (quitting && quitting())
        return;
    if (running) {
        // One job at a time, so no clip is sealed twice at once; the widest
        // look asked for meanwhile runs after it.
        if (!again || occasion != Occasion::frameSaved)
            again = occasion;
        return;
    }
    QStringList chosen;
    // Switched off, sealing seals nothing; the timer goes on, so the look
    // resumes once it is switched on again.
    if (Vault::sealingEnabled())
        for (const Entry &e : std::as_const(entries))
            if (occasion != Occasion::frameSaved || frameCures(e.why))
                chosen << e.clip;
    if (chosen.isEmpty()) {
        armTimer();
        return;
    }
    running = true;
    const SpaceSource room = space;
    QtConcurrent::run([chosen, room] {
        Outcome out;
        for (const QString &clip : chosen) {
            // A copy that would leave recording no room is not begun.
            if (!roomToSeal(room, clip)) {
                out.plain << Entry{clip, Vault::Failure::space};
                continue;
            }
            Vault::Failure why = Vault::Failure::none;
            switch (Vault::sealClip(clip, &why)) {
            case Vault::Kept::sealed: ++out.sealed; [[fallthrough]];
            case Vault::Kept::gone: out.settled << clip; break;
            case Vault::Kept::plain: out.plain << Entry{clip, why}; break;
            }
        }
        return out;
    }).then(this, [this](const Outcome &out) {
        settle(out);
        finished();
    });
}

void KeptClips::settle(const Outcome &out)
{
    entries.removeIf([&](const Entry &e) { return out.settled.contains(e.clip); });
    if (out.sealed > 0)
        say(QStringLiteral("%1 KEPT %2 SEALED")
                .arg(QString::number(out.sealed), out.sealed == 1 ? QStringLiteral("CLIP") : QStringLiteral("CLIPS")),
            LogEntry::Level::ok);
    if (entries.isEmpty() && out.plain.isEmpty())
        said = Vault::Failure::none;
    keep(out.plain);
}

void KeptClips::finished()
{
    running = false;
    if (again) {
        const Occasion next = *again;
        again.reset();
        look(next);
        return;
    }
    armTimer();
}

void KeptClips::armTimer()
{
    if (timerDue || entries.isEmpty() || !delay || (quitting && quitting()))
        return;
    timerDue = true;
    delay->after(lookSeconds, this, [this] {
        timerDue = false;
        look(Occasion::timer);
    });
}
