/*
 * Keeps the user's arrangement of the camera wall: the order, names, rotation and flips of feeds,
 * plus which are hidden and which is primary. Order, names and transforms are written to the
 * platform defaults as they change, the last two keyed by feed id, and the apply methods put them
 * back on the feeds. Stored values are type-checked on the way in, and a value of the wrong shape
 * is treated as absent. Hiding a feed is not stored here.
 */
#include "core/DeviceManager.h"
#include "feeds/CameraFeed.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include <QRegularExpression>
#include <algorithm>
#include <climits>

namespace {
const QString orderKey = QStringLiteral("feedOrder");
const QString namesKey = QStringLiteral("feedNames");
const QString transformsKey = QStringLiteral("feedTransforms");

// Doubles, booleans and text are refused, so one such value makes applySavedName skip the whole
// stored transform.
bool isInteger(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// A names dictionary with only text values; anything else reads as absent.
QVariantMap storedNames(const Defaults &defaults)
{
    const QVariantMap names = defaults.map(namesKey).value_or(QVariantMap());
    for (const QVariant &v : names)
        if (v.typeId() != QMetaType::QString)
            return {};
    return names;
}
} // namespace

void DeviceManager::moveFeed(const QString &draggedID, const QString &overID)
{
    if (draggedID == overID)
        return;
    const auto indexOf = [&](const QString &id) {
        for (qsizetype i = 0; i < m_feeds.size(); ++i)
            if (m_feeds[i]->id() == id)
                return i;
        return qsizetype(-1);
    };
    const qsizetype from = indexOf(draggedID);
    const qsizetype to = indexOf(overID);
    if (from < 0 || to < 0)
        return;
    QList<CameraFeed *> order = m_feeds;
    // The dragged feed takes the target's index and those between shift by one: with A, B, C,
    // dragging A over C gives B, C, A.
    order.move(from, to);
    setFeeds(order);
    QStringList ids;
    for (const CameraFeed *f : m_feeds)
        ids << f->id();
    platform.defaults->set(orderKey, ids);
}

// Feeds missing from the saved list get INT_MAX and go last, and the stable sort keeps their
// current order: saved C, A with feeds A, B, C gives C, A, B.
void DeviceManager::applySavedOrder()
{
    const auto saved = platform.defaults->stringList(orderKey);
    if (!saved)
        return;
    QHash<QString, int> position;
    for (int i = 0; i < saved->size(); ++i)
        position.insert(saved->at(i), i);
    QList<CameraFeed *> order = m_feeds;
    std::stable_sort(order.begin(), order.end(), [&](const CameraFeed *a, const CameraFeed *b) {
        return position.value(a->id(), INT_MAX) < position.value(b->id(), INT_MAX);
    });
    setFeeds(order);
}

// A feed with no stored name has its custom name cleared, while one with no usable transform keeps
// its current rotation and flips.
void DeviceManager::applySavedName(CameraFeed *feed)
{
    const QVariantMap names = storedNames(*platform.defaults);
    const auto name = names.constFind(feed->id());
    feed->setCustomName(name != names.constEnd() ? std::optional<QString>(name->toString()) : std::nullopt);

    const auto transforms = platform.defaults->map(transformsKey);
    if (!transforms)
        return;
    const QVariant entry = transforms->value(feed->id());
    if (entry.typeId() != QMetaType::QVariantList)
        return;
    const QVariantList values = entry.toList();
    if (values.size() != 3 || !std::all_of(values.begin(), values.end(), isInteger))
        return;
    feed->setRotation(values[0].toInt());
    feed->setFlipH(values[1].toLongLong() == 1);
    feed->setFlipV(values[2].toLongLong() == 1);
}

void DeviceManager::saveTransform(CameraFeed *feed)
{
    // Starts from the stored map so that the other feeds' entries survive the write.
    QVariantMap transforms = platform.defaults->map(transformsKey).value_or(QVariantMap());
    transforms.insert(feed->id(), QVariantList{feed->rotation(), feed->flipH() ? 1 : 0, feed->flipV() ? 1 : 0});
    platform.defaults->set(transformsKey, transforms);
}

QString DeviceManager::oneLine(const QString &text)
{
    // The CR LF pair is tried first, so a Windows line break becomes one space instead of two.
    static const QRegularExpression breaks(QStringLiteral("\\r\\n|[\\r\\n\\v\\f\\x{85}\\x{2028}\\x{2029}]"));
    QString out = text;
    return out.replace(breaks, QStringLiteral(" "));
}

void DeviceManager::rename(CameraFeed *feed, const QString &name)
{
    const QString trimmed = oneLine(name.trimmed());
    QVariantMap names = storedNames(*platform.defaults);
    // A name of nothing but whitespace removes the stored entry, which is how a custom name is
    // undone.
    if (trimmed.isEmpty()) {
        names.remove(feed->id());
        feed->setCustomName(std::nullopt);
    } else {
        names.insert(feed->id(), trimmed);
        feed->setCustomName(trimmed);
    }
    platform.defaults->set(namesKey, names);
    narrate(QStringLiteral("Renamed %1 to “%2”.").arg(feed->shortCode(), feed->humanName()), LogEntry::Level::ok,
            feed->shortCode());
}

void DeviceManager::toggleHidden(CameraFeed *feed)
{
    feed->setHiddenFromGrid(!feed->hiddenFromGrid());
    if (feed->hiddenFromGrid() && m_primaryID == feed->id()) {
        // Stays empty when every feed is hidden, and the primary is then cleared.
        std::optional<QString> next;
        for (const CameraFeed *f : m_feeds)
            if (!f->hiddenFromGrid()) {
                next = f->id();
                break;
            }
        setPrimaryID(next);
    }
    narrate(feed->hiddenFromGrid() ? QStringLiteral("Hid the %1 from the grid (still monitoring).").arg(feed->humanName())
                                   : QStringLiteral("Showing the %1 again.").arg(feed->humanName()),
            LogEntry::Level::info, feed->shortCode());
}

// The index counts from zero over visible feeds only: with A, hidden B and C, index 1 picks C. An
// index out of range changes nothing.
void DeviceManager::selectFeedByIndex(int index)
{
    QList<CameraFeed *> visible;
    for (CameraFeed *f : m_feeds)
        if (!f->hiddenFromGrid())
            visible << f;
    if (index >= 0 && index < visible.size())
        setPrimaryID(visible[index]->id());
}
