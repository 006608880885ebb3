#pragma once
#include <QDateTime>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QVector>

// The image analysis behind a scan. Rectangles are normalised 0 to 1 with the
// origin at the frame's bottom-left corner. analyse() and classify() run on a
// worker thread, one call at a time; either may throw, which the scan takes as
// finding nothing. A backend may remember a camera's recent frames between
// analyses; forget() drops that memory and never waits for a running analysis.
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

    // One frame of the camera with the given feed id, taken at the given time.
    virtual Findings analyse(const QImage &frame, const QString &feedID, const QDateTime &at) = 0;
    // The camera is gone: nothing of it may count again.
    virtual void forget(const QString &feedID) { Q_UNUSED(feedID); }
    // The camera stopped showing anything new for a while: its memory is
    // kept whatever its age until its next analysis, which neither counts
    // the gap toward the camera's pace nor confirms that no one is in view
    // (someone new cannot be confirmed in one picture after a gap).
    virtual void hold(const QString &feedID) { Q_UNUSED(feedID); }
    // One picture on its own, without any camera's memory: what the
    // detectors see in it. Runs on a worker thread; may throw.
    virtual Findings still(const QImage &frame) = 0;
    // Labels of one cut-out region, best first.
    virtual QVector<Label> classify(const QImage &crop) = 0;
    // What the backend can do; safe from any thread.
    virtual Abilities abilities() = 0;
};
