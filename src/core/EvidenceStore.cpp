#include "core/EvidenceStore.h"
#include "feeds/Jpeg.h"
#include "platform/Clock.h"
#include "platform/QuitWaits.h"
#include <QDir>
#include <QSet>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <cmath>
#include <limits>

namespace {

// Halves away from zero, as the sidecar readers expect.
double roundTo(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

constexpr auto tempPrefix = ".kestrel-";
constexpr auto tempSuffix = ".part";

// A failure as the log line shows it: what went wrong in capitals, the file
// name as it was written.
QString failure(int error, const QString &what, const QString &fileName)
{
    if (error == ENOSPC || error == EDQUOT || error == EFBIG)
        return QStringLiteral("STORAGE FULL — %1 %2").arg(what, fileName);
    return QStringLiteral("%1 %2: %3").arg(what, fileName, QString::fromLocal8Bit(std::strerror(error)).toUpper());
}

std::variant<QString, int> writeTempFile(const QString &dir, const QByteArray &bytes)
{
    QByteArray name = QFile::encodeName(dir + QLatin1Char('/') + QLatin1String(tempPrefix) + QStringLiteral("XXXXXX")
                                        + QLatin1String(tempSuffix));
    const int fd = ::mkostemps(name.data(), int(std::strlen(tempSuffix)), O_CLOEXEC);
    if (fd < 0)
        return errno;
    const QString path = QFile::decodeName(name);
    qsizetype done = 0;
    int error = 0;
    while (done < bytes.size() && error == 0) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            QuitWaits::report();
        } else if (n < 0 && errno == EINTR)
            continue;
        else
            error = n < 0 ? errno : ENOSPC;
    }
    // Whole on disk before it takes its name, so a power cut cannot leave an
    // empty frame under a real name.
    if (error == 0 && ::fdatasync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        ::unlink(name.constData());
        return error;
    }
    return path;
}

int renameNoReplace(const QString &from, const QString &to)
{
    const QByteArray a = QFile::encodeName(from), b = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: a hard link never replaces either.
    if (::link(a.constData(), b.constData()) != 0)
        return errno;
    ::unlink(a.constData());
    return 0;
}

QString sidecarPath(const QString &framePath)
{
    return framePath.left(framePath.size() - 3) + QStringLiteral("json");
}

} // namespace

EvidenceStore::EvidenceStore(QString dir, const Clock *clock)
    : folder(std::move(dir)), clock(clock), home(std::make_unique<QObject>())
{
    writer.setMaxThreadCount(1);
    writer.setObjectName(QStringLiteral("kestrel.evidence"));
}

EvidenceStore::~EvidenceStore()
{
    // A write stuck on a disk that no longer answers must not hold a quit
    // for ever.
    QuitWaits::waitAtQuit("evidence", [this](int ms) { return writer.waitForDone(ms); });
}

bool EvidenceStore::waitForDone(int ms)
{
    return writer.waitForDone(ms);
}

QString EvidenceStore::slug(const QString &trigger)
{
    const QList<uint> points = trigger.toLower().toUcs4();
    QString out;
    bool pending = false; // a separator waits for the next kept character
    for (uint cp : points) {
        const char32_t c = char32_t(cp);
        if (QChar::isLetterOrNumber(c) || QChar::isMark(c)) {
            if (pending && !out.isEmpty())
                out += QLatin1Char('-');
            pending = false;
            out += QString::fromUcs4(&c, 1);
        } else {
            pending = true;
        }
    }
    if (out.size() <= slugLimit)
        return out;
    // Cut on a character boundary so no letter loses its marks or surrogate half.
    QTextBoundaryFinder bounds(QTextBoundaryFinder::Grapheme, out);
    bounds.setPosition(slugLimit);
    if (!bounds.isAtBoundary())
        bounds.toPreviousBoundary();
    out.truncate(std::max<qsizetype>(bounds.position(), 0));
    while (out.endsWith(QLatin1Char('-')))
        out.chop(1);
    return out;
}

QString EvidenceStore::frameFileName(const QString &code, const QDateTime &stamp, const QString &trigger,
                                     int copy)
{
    QString name = QStringLiteral("kestrel-%1-%2-%3")
                       .arg(code.toLower(), stamp.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss")),
                            slug(trigger));
    if (copy > 1)
        name += QStringLiteral("-%1").arg(copy);
    return name + QStringLiteral(".jpg");
}

QByteArray EvidenceStore::sidecarJson(const EvidenceFacts &facts, const QString &trigger,
                                      const QDateTime &timestamp)
{
    QJsonArray labels;
    for (const EvidenceFacts::Label &l : facts.sceneLabels)
        labels.append(QJsonObject{{"confidence", roundTo(l.confidence, 2)}, {"label", l.name}});
    // QJsonObject keeps its keys sorted, which is the order readers see in the file.
    const QJsonObject o{
        {"ai_report", facts.aiReport},
        {"animals", QJsonArray::fromStringList(facts.animals)},
        {"audio_db", roundTo(facts.audioDB, 1)},
        {"cloud_report", facts.cloudReport},
        {"cloud_threat", facts.cloudThreat},
        {"code", facts.code},
        {"device", facts.device},
        {"human_count", facts.humanCount},
        {"human_present", facts.humanPresent},
        {"luma", roundTo(facts.luma, 3)},
        {"motion", roundTo(facts.motion, 3)},
        {"night_vision", facts.nightVision},
        {"resolution", facts.resolution},
        {"scene_labels", labels},
        {"timestamp", timestamp.toUTC().toString(Qt::ISODate)},
        {"trigger", trigger},
    };
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

const EvidenceFiles &EvidenceFiles::disk()
{
    static const EvidenceFiles steps{writeTempFile, renameNoReplace};
    return steps;
}

bool EvidenceStore::isTemporaryName(const QString &fileName)
{
    return fileName.startsWith(QLatin1String(tempPrefix)) && fileName.endsWith(QLatin1String(tempSuffix));
}

void EvidenceStore::setFiles(EvidenceFiles steps)
{
    writer.waitForDone();
    files = std::make_shared<const EvidenceFiles>(std::move(steps));
}

EvidenceResult EvidenceStore::write(const QString &dir, const EvidenceShot &shot, const QDateTime &stamp,
                                    const QDateTime &timestamp, const EvidenceFiles &files)
{
    EvidenceResult r;
    if (!QDir().mkpath(dir)) {
        r.error = QStringLiteral("CANNOT CREATE THE EVIDENCE FOLDER %1").arg(dir);
        return r;
    }
    QByteArray jpeg = Jpeg::encode(shot.frame, jpegQuality);
    if (jpeg.isEmpty()) {
        r.error = QStringLiteral("THE FRAME COULD NOT BE ENCODED AS JPEG");
        return r;
    }
    QByteArray json = sidecarJson(shot.facts, shot.trigger, timestamp);
    if (shot.seal) {
        // Sealing asked for means no plain byte on disk: a frame that cannot
        // be sealed is not saved at all.
        std::optional<QByteArray> sealedJpeg = shot.seal(jpeg);
        std::optional<QByteArray> sealedJson = sealedJpeg ? shot.seal(json) : std::nullopt;
        if (!sealedJpeg || !sealedJson) {
            r.error = QStringLiteral("SEALING FAILED — NOTHING WRITTEN");
            return r;
        }
        jpeg = std::move(*sealedJpeg);
        json = std::move(*sealedJson);
    }

    // The name the frame is meant to take, for the log should writing fail.
    int firstFree = 1;
    while (firstFree < 999) {
        const QString path = dir + QLatin1Char('/') + frameFileName(shot.facts.code, stamp, shot.trigger, firstFree);
        if (!QFileInfo::exists(path) && !QFileInfo::exists(sidecarPath(path)))
            break;
        ++firstFree;
    }
    const QString meant = frameFileName(shot.facts.code, stamp, shot.trigger, firstFree);

    // Both files are whole under temporary names before either takes its own.
    const std::variant<QString, int> frameTemp = files.writeTemp(dir, jpeg);
    if (const int *error = std::get_if<int>(&frameTemp)) {
        r.error = failure(*error, QStringLiteral("CANNOT WRITE"), meant);
        return r;
    }
    const std::variant<QString, int> sidecarTemp = files.writeTemp(dir, json);
    if (const int *error = std::get_if<int>(&sidecarTemp)) {
        QFile::remove(std::get<QString>(frameTemp));
        r.error = failure(*error, QStringLiteral("CANNOT WRITE"), sidecarPath(meant));
        return r;
    }
    const auto dropTemps = [&] {
        QFile::remove(std::get<QString>(frameTemp));
        QFile::remove(std::get<QString>(sidecarTemp));
    };

    // The sidecar takes its name first: only a frame is ever listed, so a
    // stop between the two leaves nothing listed that is not whole. A second
    // capture of the same feed and trigger in the same second takes the next
    // copy number; no rename ever replaces a file.
    for (int copy = firstFree; copy <= 999; ++copy) {
        const QString framePath = dir + QLatin1Char('/') + frameFileName(shot.facts.code, stamp, shot.trigger, copy);
        const QString sidePath = sidecarPath(framePath);
        if (QFileInfo::exists(framePath) || QFileInfo::exists(sidePath))
            continue;
        int error = files.publish(std::get<QString>(sidecarTemp), sidePath);
        if (error == EEXIST)
            continue;
        if (error != 0) {
            dropTemps();
            r.error = failure(error, QStringLiteral("CANNOT SAVE"), QFileInfo(sidePath).fileName());
            return r;
        }
        error = files.publish(std::get<QString>(frameTemp), framePath);
        if (error != 0) {
            // Put the sidecar back under its temporary name for the next try.
            if (files.publish(sidePath, std::get<QString>(sidecarTemp)) != 0)
                QFile::remove(sidePath);
            if (error == EEXIST && QFileInfo::exists(std::get<QString>(sidecarTemp)))
                continue;
            dropTemps();
            r.error = failure(error == EEXIST ? EAGAIN : error, QStringLiteral("CANNOT SAVE"),
                              QFileInfo(framePath).fileName());
            return r;
        }
        r.ok = true;
        r.path = framePath;
        r.fileName = QFileInfo(r.path).fileName();
        r.thumbnail = shot.frame.width() > thumbnailWidth
                          ? shot.frame.scaledToWidth(thumbnailWidth, Qt::SmoothTransformation)
                          : shot.frame;
        return r;
    }
    dropTemps();
    r.error = QStringLiteral("NO FREE FILE NAME FOR THIS CAPTURE IN %1").arg(dir);
    return r;
}

int EvidenceStore::sweep(const QString &dir, bool sidecars)
{
    int removed = 0;
    const QFileInfoList entries =
        QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    QSet<QString> names;
    for (const QFileInfo &fi : entries)
        names.insert(fi.fileName());
    for (const QFileInfo &fi : entries) {
        const QString name = fi.fileName();
        const bool temporary = isTemporaryName(name);
        const bool orphan = sidecars && name.startsWith(QLatin1String("kestrel-")) && name.endsWith(QLatin1String(".json"))
                            && !names.contains(name.chopped(4) + QLatin1String("jpg"));
        if ((temporary || orphan) && QFile::remove(fi.absoluteFilePath()))
            ++removed;
    }
    return removed;
}

int EvidenceStore::pruneEvidence(const QString &dir, int keep)
{
    QDir folder(dir);
    if (!folder.exists())
        return 0;
    // Name order makes ties between equal times deterministic.
    QFileInfoList frames;
    for (const QFileInfo &fi : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
        if (fi.fileName().endsWith(QLatin1String(".jpg")) && fi.fileName().size() > 4)
            frames.append(fi);
    if (frames.size() <= keep)
        return 0;

    struct Aged
    {
        QString path;
        qint64 modified;
    };
    std::vector<Aged> aged;
    aged.reserve(frames.size());
    for (const QFileInfo &fi : frames) {
        const QDateTime m = fi.lastModified();
        // An unreadable time counts as the distant past, so that frame goes first.
        aged.push_back({fi.absoluteFilePath(), m.isValid() ? m.toMSecsSinceEpoch()
                                                           : std::numeric_limits<qint64>::min()});
    }
    std::stable_sort(aged.begin(), aged.end(), [](const Aged &a, const Aged &b) { return a.modified < b.modified; });

    const int excess = int(aged.size()) - std::max(keep, 0);
    for (int i = 0; i < excess; ++i) {
        QFile::remove(aged[size_t(i)].path);
        QFile::remove(sidecarPath(aged[size_t(i)].path));
    }
    return excess;
}

void EvidenceStore::save(EvidenceShot shot, QObject *receiver, Done done)
{
    // Three readings, in this order: file-name stamp, sidecar time, snapshot date.
    const QDateTime stamp = clock->now();
    const QDateTime timestamp = clock->now();
    const QDateTime date = clock->now();
    const bool guarded = receiver != nullptr;
    QPointer<QObject> owner(receiver);
    // `home` outlives every task (the destructor waits for the pool), so posting to it is safe.
    QObject *back = home.get();
    writer.start([dir = folder, shot = std::move(shot), stamp, timestamp, date, guarded, owner, back,
                  steps = files, done = std::move(done)]() mutable {
        EvidenceResult result = write(dir, shot, stamp, timestamp, steps ? *steps : EvidenceFiles::disk());
        result.date = date;
        shot = {}; // let go of the frame before pruning
        QMetaObject::invokeMethod(
            back,
            [result = std::move(result), guarded, owner = std::move(owner), done = std::move(done)] {
                if (done && (!guarded || owner))
                    done(result);
            },
            Qt::QueuedConnection);
        pruneEvidence(dir, keepFrames);
    });
}
