#include "core/EvidenceStore.h"
#include "feeds/Jpeg.h"
#include "platform/Clock.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Halves away from zero, as the sidecar readers expect.
double roundTo(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// Writes all of `bytes` into an already created file; false with a reason on any error.
bool writeAll(QFile &file, const QByteArray &bytes, QString *error)
{
    const bool ok = file.write(bytes) == bytes.size() && file.flush();
    if (ok)
        file.close();
    if (!ok || file.error() != QFile::NoError) {
        *error = QStringLiteral("cannot write %1: %2").arg(QFileInfo(file.fileName()).fileName(),
                                                          file.errorString());
        file.close();
        return false;
    }
    return true;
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
    writer.waitForDone();
}

void EvidenceStore::waitForDone()
{
    writer.waitForDone();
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

EvidenceResult EvidenceStore::write(const QString &dir, const EvidenceShot &shot, const QDateTime &stamp,
                                    const QDateTime &timestamp)
{
    EvidenceResult r;
    if (!QDir().mkpath(dir)) {
        r.error = QStringLiteral("cannot create the evidence folder %1").arg(dir);
        return r;
    }
    const QByteArray jpeg = Jpeg::encode(shot.frame, jpegQuality);
    if (jpeg.isEmpty()) {
        r.error = QStringLiteral("the frame could not be encoded as JPEG");
        return r;
    }
    const QByteArray json = sidecarJson(shot.facts, shot.trigger, timestamp);

    // Claim a free name pair with exclusive creation: a second capture of the
    // same feed and trigger in the same second gets the next copy number.
    QFile frame, sidecar;
    bool claimed = false;
    for (int copy = 1; copy <= 999 && !claimed; ++copy) {
        frame.setFileName(dir + QLatin1Char('/') + frameFileName(shot.facts.code, stamp, shot.trigger, copy));
        if (!frame.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (QFileInfo::exists(frame.fileName()))
                continue;
            r.error = QStringLiteral("cannot create %1: %2").arg(QFileInfo(frame.fileName()).fileName(),
                                                                 frame.errorString());
            return r;
        }
        sidecar.setFileName(sidecarPath(frame.fileName()));
        if (sidecar.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            claimed = true;
            break;
        }
        const bool taken = QFileInfo::exists(sidecar.fileName());
        const QString reason = sidecar.errorString();
        frame.close();
        frame.remove();
        if (!taken) {
            r.error = QStringLiteral("cannot create %1: %2").arg(QFileInfo(sidecar.fileName()).fileName(),
                                                                 reason);
            return r;
        }
    }
    if (!claimed) {
        r.error = QStringLiteral("no free file name for this capture in %1").arg(dir);
        return r;
    }

    if (!writeAll(frame, jpeg, &r.error) || !writeAll(sidecar, json, &r.error)) {
        frame.remove();
        sidecar.remove();
        return r;
    }
    if (shot.sealInPlace) {
        shot.sealInPlace(frame.fileName());
        shot.sealInPlace(sidecar.fileName());
    }

    r.ok = true;
    r.path = frame.fileName();
    r.fileName = QFileInfo(r.path).fileName();
    r.thumbnail = shot.frame.width() > thumbnailWidth
                      ? shot.frame.scaledToWidth(thumbnailWidth, Qt::SmoothTransformation)
                      : shot.frame;
    return r;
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
    writer.start([dir = folder, shot = std::move(shot), stamp, timestamp, date, guarded, owner,
                  back, done = std::move(done)]() mutable {
        EvidenceResult result = write(dir, shot, stamp, timestamp);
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
