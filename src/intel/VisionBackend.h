#pragma once
#include "feeds/SceneMemory.h"
#include <QDateTime>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QVector>
#include <memory>

// The image analysis behind a scan. Rectangles are normalised 0 to 1 with the
// origin at the frame's bottom-left corner. analyse() and classify() run on a
// worker thread, one call at a time; either may throw, which the scan takes as
// finding nothing. A backend may remember a camera's recent frames between
// analyses, in the memory its caller holds for the camera.
class VisionBackend
{
public:
    struct Label
    {
        QString identifier;
        double confidence = 0; // 0 to 1
    };
    struct Animal
    {
        QRectF rect;
        QVector<Label> labels; // best first
        // How sure the detector is of the box as an animal, 0 to 1: all
        // there is to show of one not yet named.
        double score = 0;
    };
    struct Findings
    {
        QVector<Label> labels; // whole-frame classification, best first
        QVector<QRectF> people; // upper bodies
        QVector<Animal> animals;
        QVector<QRectF> salient; // most salient first
        // Nothing of this camera to compare with yet, so no one in view could
        // be confirmed: finding nobody here says nothing about the picture.
        bool firstLook = false;
    };
    enum class Classifier { missing, unreadable, ready };
    // Whether people and animals come from the neural detector, or from the
    // classic detectors because its model is missing or cannot be used.
    enum class Detector { neural, modelMissing, modelUnreadable };
    struct Abilities
    {
        bool people = false;
        bool animals = false;
        Classifier classifier = Classifier::missing;
        Detector detector = Detector::modelMissing;
    };

    virtual ~VisionBackend() = default;

    // One camera as its caller knows it: what the backend kept of it (its
    // caller holds that, so it goes with the camera, and lends it to one
    // analysis at a time), its pace and whether it stopped since its last
    // analysis.
    struct Camera
    {
        QString id;
        std::unique_ptr<SceneMemory> memory; // none: nothing kept of it
        // The longest gap it usually leaves between its pictures; 0: not known yet.
        qint64 usualGapMs = 0;
        // It stopped showing anything new for a while: its memory is kept
        // whatever its age, and this analysis cannot confirm that no one is
        // in view (someone new cannot be confirmed in one picture after a gap).
        bool held = false;
        // It was the camera scanned last and has been sending since: however
        // late this analysis comes, the delay is the machine's, and its memory
        // is of the scene before.
        bool followed = false;
    };
    // One frame of the camera, taken at the given (steady) time.
    virtual Findings analyse(const QImage &frame, Camera &camera, const QDateTime &at) = 0;
    // One picture on its own, without any camera's memory: what the
    // detectors see in it. Runs on a worker thread; may throw.
    virtual Findings still(const QImage &frame) = 0;
    // Labels of one cut-out region, best first.
    virtual QVector<Label> classify(const QImage &crop) = 0;
    // What the backend can do; safe from any thread.
    virtual Abilities abilities() = 0;
};
