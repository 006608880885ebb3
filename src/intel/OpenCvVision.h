#pragma once
#include "intel/CocoDetector.h"
#include "intel/VisionBackend.h"
#include <QRect>
#include <QString>
#include <functional>
#include <memory>

class Places;

// Vision on OpenCV: people, cats and dogs by a small COCO detector (see
// CocoDetector), with the cat-face cascades as a second opinion on cats close
// to the lens; salient objects by spectral residual saliency; labels by an
// optional ONNX classifier the operator places in the config folder (224×224
// RGB input, ImageNet normalisation, one output per line of its label file).
// Without the detector's model, people come from the HOG pedestrian detector
// and the upper-body cascade merged, and cats from the cat-face cascades.
//
// A single picture cannot tell a person from a texture that looks like one,
// so analyse() keeps a small background model of each camera it scans and
// reports a person or an animal only when the box lies over pixels that
// changed in this scan and in the camera's previous one (at most 4 s before,
// near and of about the same size); a box that continues one already
// reported is kept while the detector still sees it, moving or not. A person
// the neural detector scores high in two scans in a row at about the same
// place counts without moving, so someone already in view when a camera
// starts is found after its second scan; so is an animal, by the model's
// score or by a closer look at its box (the crop, and the crop mirrored, at
// the model's input size), which also decides whether a faint box is an
// animal at all. The first scan of a camera has no background and reports
// nothing. The neural detector rests while the picture is unchanged and the
// last scan found nothing that could yet count, for at most seven scans in
// a row, and not for three scans after a change of light nor for a minute
// after anyone was reported. An animal is named by the weight of its cat
// and dog scores over its sighting's scans and the closer looks, a cat's
// face in its box settling CAT, then keeps that name; the classic
// detectors look only where the picture changed and where something was
// reported. When most of the picture changes at once the model starts
// again; if the shapes of the scene kept their places it was the light,
// otherwise something came close to the lens and stays changed against the
// scene as it was, for up to 30 s.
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
    // How strict the people detector is; the defaults are the tuned ones.
    struct PeopleTuning
    {
        double hogKeep = 0.45;      // SVM margin a grouped HOG box must clear
        int cascadeNeighbours = 24; // upper-body cascade's minimum neighbours
        double cascadeMinHeight = 0.1; // smallest upper body, fraction of the frame height
    };

    // Boxes in frame pixels (top-left origin) found inside the given area of
    // the frame; tests script them, empty means the OpenCV detectors.
    using Finder = std::function<QVector<QRect>(const QImage &frame, const QRect &area)>;
    // The neural detector's boxes over the whole frame, scored.
    using Detections = std::function<QVector<CocoDetector::Box>(const QImage &frame)>;
    struct Finders
    {
        Finder people; // classic people detectors
        Finder cats;   // cat-face cascades
        Detections objects; // set: stands in for the neural detector's model
    };
    // Scores the neural detector's boxes must reach to be looked at (people,
    // animals), and for a person or an animal to count without moving (in
    // two scans in a row, at about the same place). The model puts animal
    // boxes on people-free pictures at up to about 0.56 (a chick for a dog).
    static constexpr double detectorFloor = 0.4;
    static constexpr double animalFloor = 0.33;
    static constexpr double staticMargin = 0.6;
    static constexpr double animalStaticMargin = 0.6;
    // The same for an animal by the closer look at its box. On animal-free
    // pictures it scored boxes at most 0.38 (0.49 on a painting's box that
    // fills the picture, which never counts still; 0.43 on a squirrel).
    static constexpr double animalCloserMargin = 0.5;

    explicit OpenCvVision(const Paths &paths);
    OpenCvVision(const Paths &paths, const PeopleTuning &tuning, const Finders &finders = {});
    ~OpenCvVision() override;

    // The detector's model comes with the program: in the build tree next to
    // it, else where it is installed beside the program's folder.
    static Paths standardPaths(const Places &places);
    static QString detectorModelFor(const QString &programDir);

    Findings analyse(const QImage &frame, const QString &feedID, const QDateTime &at) override;
    void forget(const QString &feedID) override;
    QVector<Label> classify(const QImage &crop) override;
    Abilities abilities() override;

    // One picture on its own, without any camera's memory: what the
    // detectors see, for measuring them.
    Findings still(const QImage &frame);
    // The people detector alone on one picture.
    QVector<QRectF> people(const QImage &frame);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
