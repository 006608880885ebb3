#pragma once
#include <QImage>
#include <QString>
#include <QStringList>

// MP4 clips made with the ffmpeg program for the library tests; each is made
// once per test program. Their luma rises with time (300 levels per second,
// capped), so a poster's brightness tells which moment it shows.
namespace ClipFixtures {
QString landscape10s();   // 640×360, 10 s
QString landscapeShort(); // 640×360, 0.3 s
QString portrait();       // 360×640, 1 s
QString tiny();           // 160×90, 1 s
QString rotated();        // the 10 s clip, stream copied with a 90° display rotation

// Mean luma (0–255) of the centre of an image.
int centreGray(const QImage &image);
} // namespace ClipFixtures
