#pragma once
#include "intel/CocoDetector.h"
#include "intel/VisionBackend.h"
#include "intel/vision/PeopleTuning.h"
#include "intel/vision/VisionFinders.h"
#include <QRect>
#include <QString>
#include <memory>

class Places;

// Vision on OpenCV: people, cats and dogs by a small COCO detector (see
// CocoDetector), with the cat-face cascades as a second opinion on cats close
// to the lens; salient objects by spectral residual saliency; labels by an
// optional ONNX classifier. Without the detector's model, people come from the
// HOG pedestrian detector and the upper-body cascade merged, and cats from the
// cat-face cascades.
//
// Each camera's memory is its caller's (see VisionBackend::Camera); this class
// holds the detectors and their lock, and each job is a unit of
// intel/vision: where the picture changed (SceneModel), what counts over the
// scans (Sightings), when the model may rest (RestPolicy), what the model's
// boxes are (AnimalJudge), the classic detectors (ClassicDetectors), labels
// (LabelClassifier) and saliency (SalientRegions).
class OpenCvVision final : public VisionBackend
{
public:
    struct Paths
    {
        QString cascades;        // folder of OpenCV's Haar cascades
        QString classifierModel; // .onnx
        QString classifierLabels; // one label a line
        QString detectorModel = {}; // nanodet.onnx; without it the classic detectors
    };
    using PeopleTuning = ::PeopleTuning;
    // Tests script the detectors; empty means the OpenCV detectors.
    using Finders = VisionFinders;
    using Finder = VisionFinders::Finder;
    using Detections = VisionFinders::Detections;

    explicit OpenCvVision(const Paths &paths);
    OpenCvVision(const Paths &paths, const PeopleTuning &tuning, const Finders &finders = {});
    ~OpenCvVision() override;

    // The detector's model comes with the program: in the build tree next to
    // it, else where it is installed beside the program's folder.
    static Paths standardPaths(const Places &places);
    static QString detectorModelFor(const QString &programDir);

    // A camera's picture against its memory: a person or an animal is
    // reported only once it counts over the camera's scans (see Sightings).
    // The first scan of a camera has no background and reports nothing.
    Findings analyse(const QImage &frame, Camera &camera, const QDateTime &at) override;
    QVector<Label> classify(const QImage &crop) override;
    Abilities abilities() override;

    // One picture on its own, without any camera's memory: what the
    // detectors see, for reads of a camera that is not scanned and for
    // measuring them. Its animals are those a camera holding the picture
    // still would report, by the same names; its people those the picture
    // shows, as it cannot tell who stands still (see AnimalJudge::peopleAlone).
    Findings still(const QImage &frame) override;
    // The people detector alone on one picture.
    QVector<QRectF> people(const QImage &frame);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
