#pragma once
#include "feeds/SceneMemory.h"
#include "intel/vision/AnimalJudge.h"
#include "intel/vision/RestPolicy.h"
#include "intel/vision/SceneModel.h"
#include "intel/vision/Sightings.h"
#include <opencv2/core.hpp>
#include <vector>

// What the camera-aware analysis keeps of one camera between its scans.
struct CameraMemory final : SceneMemory
{
    qint64 atMs = 0; // the scan under way, or the last
    qint64 beforeMs = 0; // the scan before that one
    cv::Size frame;  // another picture size is another source
    SceneModel scene;
    std::vector<Sighting> people, animals;
    RestPolicy rest;
    AnimalJudge::Looks looks;
};
