#include "platform/Defaults.h"
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

void flushFolderOf(const QString &path)
{
    const int dir = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// Every key the console stores. A damaged file's tail parses as keys of
// whatever group it follows; only these are carried into the repaired file
// (the copy kept aside holds the rest), or the noise would be read back at
// every start.
bool ownKey(const QString &key)
{
    static const QSet<QString> plain = {
        QStringLiteral("aiMode"),           QStringLiteral("autoClips"),
        QStringLiteral("bootSoundEnabled"), QStringLiteral("cloudVoiceURL"),
        QStringLiteral("disabledOptics"),   QStringLiteral("feedNames"),
        QStringLiteral("feedOrder"),        QStringLiteral("feedTransforms"),
        QStringLiteral("footerExpanded"),   QStringLiteral("knownPrismPhones"),
        QStringLiteral("localModelURL"),    QStringLiteral("loiterEnabled"),
        QStringLiteral("narration"),        QStringLiteral("networkFeeds"),
        QStringLiteral("noiseEnabled"),     QStringLiteral("ocrEnabled"),
        QStringLiteral("onboarded"),        QStringLiteral("openRouterURL"),
        QStringLiteral("rendezvousPairCode"), QStringLiteral("rendezvousURL"),
        QStringLiteral("runMode"),          QStringLiteral("scheduleEnabled"),
        QStringLiteral("sfxEnabled"),       QStringLiteral("spotlightStripFraction"),
        QStringLiteral("suppressedPhoneStreams"), QStringLiteral("timelapseSeconds"),
        QStringLiteral("vaultSealing"),     QStringLiteral("vaultUnsealed"),
        QStringLiteral("voiceAlerts"),      QStringLiteral("voiceMuted"),
    };
    // The saved network feeds: networkFeeds/size and networkFeeds/<n>/url|label.
    static const QRegularExpression feedRow(QStringLiteral("^networkFeeds/(size|[1-9][0-9]{0,5}/(url|label))$"));
    return plain.contains(key) || feedRow.match(key).hasMatch();
}

// The file a repair writes: the one a link points to, so the link stays.
QString repairTarget(const QString &iniPath)
{
    const QFileInfo info(iniPath);
    const QString target = info.isSymLink() ? info.canonicalFilePath() : QString();
    return target.isEmpty() ? iniPath : target;
}

// Writes `values` as a whole new INI file at `iniPath`: built beside it,
// flushed to disk, then moved over it in one step, so the file under its
// name is the old one or the new one, never missing.
bool replaceWith(const QString &iniPath, const QVariantMap &values)
{
    const QString temp = iniPath + QStringLiteral(".rewrite");
    QFile::remove(temp); // a crash's leftover would be read back in
    {
        // Made here: with nothing to write QSettings makes no file, and the
        // damaged one would stay to be copied aside again at every start.
        QFile made(temp);
        if (!made.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return false;
        made.close();
        QSettings fresh(temp, QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            fresh.setValue(it.key(), it.value());
        fresh.sync();
        if (fresh.status() != QSettings::NoError) {
            QFile::remove(temp);
            return false;
        }
    }
    const QByteArray from = QFile::encodeName(temp);
    const int fd = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    const bool flushed = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!flushed || ::rename(from.constData(), QFile::encodeName(iniPath).constData()) != 0) {
        QFile::remove(temp);
        return false;
    }
    flushFolderOf(iniPath);
    return true;
}

// A settings store that never writes: held settings stay in memory while the
// damaged file under its name cannot be copied aside.
QSettings::Format heldFormat()
{
    static const QSettings::Format format = QSettings::registerFormat(
        QStringLiteral("held"), [](QIODevice &, QSettings::SettingsMap &) { return true; },
        [](QIODevice &, const QSettings::SettingsMap &) { return false; });
    return format;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Copies the damaged file beside itself and flushes the copy and its folder,
// so nothing replaces the original before its bytes are on disk elsewhere.
// The copy's name, or nothing when no whole copy could be made.
std::optional<QString> keepAside(const QString &iniPath)
{
    QFile original(iniPath);
    if (!original.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = original.readAll();
    if (original.error() != QFileDevice::NoError)
        return std::nullopt;
    struct stat st {};
    const mode_t mode = ::fstat(original.handle(), &st) == 0 ? (st.st_mode & 0666) : 0600;
    original.close();

    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = iniPath + QStringLiteral(".unreadable-") + stamp;
    int fd = -1;
    for (int n = 2; n < 1000; ++n) {
        fd = ::open(QFile::encodeName(aside).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            break;
        aside = iniPath + QStringLiteral(".unreadable-%1-%2").arg(stamp, QString::number(n));
    }
    if (fd < 0)
        return std::nullopt;
    const bool kept = writeAll(fd, bytes) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !kept) {
        QFile::remove(aside); // a partial copy is no copy
        return std::nullopt;
    }
    flushFolderOf(aside);
    return aside;
}

} // namespace

Defaults::Defaults(const QString &iniPath)
    : store(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{
    // The file is parsed on first access; the status is known only after.
    const QStringList keys = store->allKeys();
    if (store->status() != QSettings::FormatError)
        return;
    // Carry on with the keys that parsed. The damaged bytes are copied aside
    // and flushed first, then the readable keys replace the file in one step:
    // a stop at any moment leaves a settings file holding them, and the
    // damaged lines on disk somewhere.
    QVariantMap parsed;
    int foreign = 0;
    for (const QString &key : keys) {
        if (ownKey(key))
            parsed.insert(key, store->value(key));
        else
            ++foreign;
    }
    store.reset();
    if (const std::optional<QString> aside = keepAside(iniPath)) {
        loadProblem = QStringLiteral("SETTINGS FILE UNREADABLE — KEPT AS %1, GOING ON WITH WHAT COULD BE READ")
                          .arg(QFileInfo(*aside).fileName());
        if (foreign > 0)
            *loadProblem += QStringLiteral(" — %1 UNKNOWN KEYS LEFT IN THE COPY").arg(foreign);
        reopen(iniPath, parsed);
    } else {
        loadProblem = QStringLiteral("SETTINGS FILE UNREADABLE — COULD NOT BE KEPT ASIDE, LEFT IN PLACE; GOING ON "
                                     "WITH WHAT COULD BE READ, CHANGES NOT SAVED UNTIL A COPY IS MADE");
        // Saving now would lose the damaged lines for good: until a copy is
        // made, the settings live in memory only.
        heldPath = iniPath;
        store = std::make_unique<QSettings>(iniPath + QStringLiteral(".held"), heldFormat());
        for (auto it = parsed.cbegin(); it != parsed.cend(); ++it)
            store->setValue(it.key(), it.value());
    }
    qWarning("%s", qPrintable(*loadProblem));
}

Defaults::~Defaults()
{
    if (heldPath)
        sync(); // a last chance to keep what changed
    if (heldPath)
        // Qt keeps a closed store's unsaved values for the next one on that path.
        store->clear();
}

void Defaults::reopen(const QString &iniPath, const QVariantMap &values)
{
    const bool rewritten = replaceWith(repairTarget(iniPath), values);
    store = std::make_unique<QSettings>(iniPath, QSettings::IniFormat);
    if (rewritten)
        return;
    // The damaged file stays under its name, but a copy is on disk: what
    // parsed is kept in memory and replaces it with the next save, without
    // the keys that are not the console's.
    store->clear();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        store->setValue(it.key(), it.value());
}

std::optional<QString> Defaults::takeLoadProblem() { return std::exchange(loadProblem, std::nullopt); }

QVariant Defaults::raw(const QString &key) const { return store->value(key); }

std::optional<bool> Defaults::boolValue(const QString &key) const
{
    const QVariant v = raw(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    // Switches are also written by hand, in whichever way people write yes.
    const QString s = v.toString().trimmed().toLower();
    if (s == "true" || s == "1" || s == "yes" || s == "on")
        return true;
    if (s == "false" || s == "0" || s == "no" || s == "off")
        return false;
    return std::nullopt;
}

std::optional<int> Defaults::intValue(const QString &key) const
{
    const QVariant v = raw(key);
    bool ok = false;
    int n = 0;
    if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
        return v.toInt();
    if (v.typeId() == QMetaType::QString)
        n = v.toString().toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

std::optional<double> Defaults::doubleValue(const QString &key) const
{
    const QVariant v = raw(key);
    bool ok = false;
    double d = 0;
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
        return v.toDouble();
    if (v.typeId() == QMetaType::QString)
        d = v.toString().toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

std::optional<QString> Defaults::stringValue(const QString &key) const
{
    const QVariant v = raw(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    return std::nullopt;
}

std::optional<QStringList> Defaults::stringList(const QString &key) const
{
    const QVariant v = raw(key);
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList();
    // An INI list of one item reads back as a plain string.
    if (v.typeId() == QMetaType::QString)
        return QStringList{v.toString()};
    if (v.typeId() == QMetaType::QVariantList) {
        QStringList out;
        for (const QVariant &item : v.toList()) {
            if (item.typeId() != QMetaType::QString)
                return std::nullopt;
            out << item.toString();
        }
        return out;
    }
    return std::nullopt;
}

std::optional<QVariantMap> Defaults::map(const QString &key) const
{
    const QVariant v = raw(key);
    if (v.typeId() == QMetaType::QVariantMap)
        return v.toMap();
    return std::nullopt;
}

std::optional<QVariantList> Defaults::list(const QString &key) const
{
    const QVariant v = raw(key);
    if (v.typeId() == QMetaType::QVariantList)
        return v.toList();
    if (v.typeId() == QMetaType::QStringList) {
        QVariantList out;
        for (const QString &s : v.toStringList())
            out << s;
        return out;
    }
    return std::nullopt;
}

void Defaults::set(const QString &key, const QVariant &value) { store->setValue(key, value); }
void Defaults::remove(const QString &key) { store->remove(key); }
bool Defaults::contains(const QString &key) const { return store->contains(key); }
void Defaults::sync()
{
    if (heldPath) {
        const std::optional<QString> aside = keepAside(*heldPath);
        if (!aside)
            return;
        qWarning("SETTINGS FILE UNREADABLE — KEPT AS %s", qPrintable(QFileInfo(*aside).fileName()));
        QVariantMap values;
        for (const QString &key : store->allKeys())
            values.insert(key, store->value(key));
        store->clear();
        store.reset();
        reopen(*std::exchange(heldPath, std::nullopt), values);
    }
    store->sync();
}
QString Defaults::fileName() const { return heldPath.value_or(store->fileName()); }

std::optional<QList<QVariantMap>> Defaults::rows(const QString &key) const
{
    if (!store->childGroups().contains(key))
        return std::nullopt;
    // The numbered groups themselves, not the stored "size": a hand-edited
    // file may leave a gap or claim a size it does not hold.
    store->beginGroup(key);
    QList<std::pair<int, QString>> numbered;
    for (const QString &group : store->childGroups()) {
        bool ok = false;
        const int n = group.toInt(&ok);
        if (ok && n > 0)
            numbered.append({n, group});
    }
    std::sort(numbered.begin(), numbered.end());
    QList<QVariantMap> out;
    for (const auto &[n, group] : numbered) {
        store->beginGroup(group);
        QVariantMap row;
        for (const QString &field : store->childKeys())
            row.insert(field, store->value(field));
        store->endGroup();
        out << row;
    }
    store->endGroup();
    return out;
}

void Defaults::setRows(const QString &key, const QList<QVariantMap> &rows)
{
    store->remove(key);
    store->beginWriteArray(key, int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        store->setArrayIndex(i);
        for (auto it = rows[i].cbegin(); it != rows[i].cend(); ++it)
            store->setValue(it.key(), it.value());
    }
    store->endArray();
}
