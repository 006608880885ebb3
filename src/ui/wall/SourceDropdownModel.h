#pragma once
#include <QList>
#include <QString>
#include <optional>

class DeviceManager;

// One line of the live-activity source list.
struct SourceRow
{
    QString label;
    std::optional<QString> iconName; // the camera's natural name; none for the all-cameras row
    bool checked = false;
    std::optional<QString> feedID;   // none for the all-cameras row

    bool operator==(const SourceRow &) const = default;
};

// Which cameras drive live activity, events and the analyst, as the header
// chip and its list show it; read afresh from the controller on every call.
class SourceDropdownModel final
{
public:
    SourceDropdownModel() = delete;

    static constexpr qreal popoverWidth = 250;

    static QString chipText(const DeviceManager &manager);
    // The all-cameras row first, then one row per feed in wall order.
    static QList<SourceRow> rows(const DeviceManager &manager);
    // A click on a row: the all-cameras row empties the set, a camera row
    // toggles that camera. The list stays open.
    static void choose(DeviceManager &manager, const SourceRow &row);
};
