#include "platform/Defaults.h"

Defaults::Defaults(const QString &iniPath)
    : store(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{
}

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
void Defaults::sync() { store->sync(); }
QString Defaults::fileName() const { return store->fileName(); }
