#pragma once
#include "core/DeviceManager.h"
#include <QColor>
#include <QString>
#include <optional>

// The add-camera sheet's texts and states without pixels.
class AddCameraSheetModel final
{
public:
    AddCameraSheetModel() = delete;

    static constexpr qreal width = 430;
    static constexpr qreal padding = 22;

    // The controller's own address rule, asked before the add button is offered.
    static bool urlIsValid(const QString &urlString);
    static QString addTooltip(bool valid);
    static QString wifiHint(const std::optional<QString> &ssid);
    // The pair-code chip: the code, or in words that none can be had.
    static QString pairChip(const std::optional<QString> &code);
    // The steps under the chip: typing the code into the phone, or, with no
    // code to type, adding the phone's stream by its address.
    static QString pairSteps(bool hasCode);

    // The discovery status under the button: shown only when a status exists,
    // no host is listed and no discovery is running.
    struct Status
    {
        bool visible = false;
        QString text;
        QColor colour;
    };
    static Status status(const DeviceManager &manager);
    static QString discoverText(bool discovering);

    // The second line of a host row.
    static QString hostDetail(const DiscoveredHost &host);
    static QString connectTooltip(bool reachable);
};
