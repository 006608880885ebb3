#pragma once
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>

// The user-defaults store. A value stored with another type than the one
// asked for reads as absent, so a damaged file falls back to defaults.
class Defaults
{
public:
    explicit Defaults(const QString &iniPath);
    ~Defaults();

    std::optional<bool> boolValue(const QString &key) const;
    std::optional<int> intValue(const QString &key) const;
    std::optional<double> doubleValue(const QString &key) const;
    std::optional<QString> stringValue(const QString &key) const;
    std::optional<QStringList> stringList(const QString &key) const;
    std::optional<QVariantMap> map(const QString &key) const;
    std::optional<QVariantList> list(const QString &key) const;

    bool boolOr(const QString &key, bool fallback) const { return boolValue(key).value_or(fallback); }

    // A list of small tables as a plain INI array, one numbered group per
    // row (key/1/url=…), so people can read and mend it by hand. Absent when
    // nothing was stored under the key in this form.
    std::optional<QList<QVariantMap>> rows(const QString &key) const;
    // Replaces whatever the key held (a plain value included) with the rows.
    void setRows(const QString &key, const QList<QVariantMap> &rows);

    void set(const QString &key, const QVariant &value);
    void remove(const QString &key);
    bool contains(const QString &key) const;
    void sync();
    QString fileName() const;
    // When the file could not be read as a whole, the line saying where the
    // damaged copy was kept; handed out once.
    std::optional<QString> takeLoadProblem();

private:
    QVariant raw(const QString &key) const;
    void reopen(const QString &iniPath, const QVariantMap &values);
    std::unique_ptr<QSettings> store;
    std::optional<QString> loadProblem;
    // The damaged settings file that could not be copied aside: nothing is
    // saved over it until a copy is made.
    std::optional<QString> heldPath;
};
