#pragma once
#include <QString>

// A local capture device as the camera backend reports it.
struct CaptureDevice
{
    QString uniqueID;      // stable across replugging (udev serial / by-id link)
    QString localizedName; // what the device calls itself
    QString node;          // the device node it is opened by, e.g. /dev/video0
};
