#pragma once
#include <QSet>
#include <QString>

class Defaults;

// Phone streams the user disabled, kept across launches. Every road that
// brings a phone onto the wall (adb, mDNS, rendezvous) asks here first, so a
// disabled phone stays off whichever way it shows up again.
class PhoneSuppression
{
public:
    explicit PhoneSuppression(Defaults *defaults);

    bool contains(const QString &streamURL) const { return urls.contains(streamURL); }
    QSet<QString> all() const { return urls; }
    void add(const QString &streamURL);
    void clear();

    static const QString key;

private:
    void save() const;
    Defaults *defaults;
    QSet<QString> urls;
};
