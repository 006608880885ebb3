#pragma once
#include <QFile>
#include <QImage>
#include <QList>
#include <QString>

// Real pictures for the wall's screenshots: frames of the sample clips that
// ship with the OpenCV documentation package.
namespace SampleVideo {

QString directory();
// Every `step`-th frame of a clip, up to `count`, as RGB32 images; empty when
// the clip is missing or cannot be decoded.
QList<QImage> frames(const QString &file, int count, int step);

} // namespace SampleVideo
