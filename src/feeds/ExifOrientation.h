#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include "feeds/JpegBudget.h"

// The EXIF orientation of a JPEG (phones store the picture as the sensor saw
// it and say how to turn it), and the JPEG turned upright. Safe on any thread.
namespace ExifOrientation {

// The orientation the picture's EXIF block asks for, 1 to 8 as the tag
// numbers them; 1 when there is none or it cannot be read. Only the segments
// before the image data are looked at, every length and offset checked
// against the bytes present.
int read(QByteArrayView jpeg);

// The JPEG turned upright by a lossless transform (partial edge blocks are
// trimmed, metadata is dropped so it is never turned twice); the bytes as
// they came when already upright, or when the header is refused or turning
// them is over the decode budget (see JpegBudget), unread; empty when the
// turn failed (the picture is dropped, not read again).
QByteArray upright(const QByteArray &jpeg);
// The same for a picture whose header has been read already.
QByteArray upright(const QByteArray &jpeg, const JpegBudget::Header &header);

} // namespace ExifOrientation
