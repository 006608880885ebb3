/*
 * Keeps the parsed cascade file in memory, so that fresh can rebuild live without reading the
 * disk; load must come first.
 */
#include "intel/vision/KeptCascade.h"

bool KeptCascade::load(const std::string &path)
{
    try {
        if (file.open(path, cv::FileStorage::READ))
            live.read(file.getFirstTopLevelNode());
    } catch (const cv::Exception &) {
    }
    return !live.empty();
}

void KeptCascade::fresh()
{
    cv::CascadeClassifier c;
    try {
        c.read(file.getFirstTopLevelNode());
    } catch (const cv::Exception &) {
    }
    if (!c.empty())
        live = c;
}
