#pragma once
#include <QImage>
#include <QRectF>
#include <QString>
#include <QVector>

// The image analysis behind a scan. Rectangles are normalised 0 to 1 with the
// origin at the frame's bottom-left corner. analyse() and classify() run on a
// worker thread, one call at a time; either may throw, which the scan takes as
// finding nothing.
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
    };
    struct Findings
    {
        QVector<Label> labels; // whole-frame classification, best first
        QVector<QRectF> people; // upper bodies
        QVector<Animal> animals;
        QVector<QRectF> salient; // most salient first
    };
    enum class Classifier { missing, unreadable, ready };
    struct Abilities
    {
        bool people = false;
        bool animals = false;
        Classifier classifier = Classifier::missing;
    };

    virtual ~VisionBackend() = default;

    virtual Findings analyse(const QImage &frame) = 0;
    // Labels of one cut-out region, best first.
    virtual QVector<Label> classify(const QImage &crop) = 0;
    // What the backend can do; safe from any thread.
    virtual Abilities abilities() = 0;
};
