#pragma once
#include "intel/VisionBackend.h"
#include <QString>
#include <memory>

class Places;

// Vision on OpenCV: people by the HOG pedestrian detector and the upper-body
// cascade merged, cats by the cat-face cascades, salient objects by spectral
// residual saliency, labels by an optional ONNX classifier the operator
// places in the config folder (224×224 RGB input, ImageNet normalisation,
// one output per line of its label file).
class OpenCvVision final : public VisionBackend
{
public:
    struct Paths
    {
        QString cascades;        // folder of OpenCV's Haar cascades
        QString classifierModel; // .onnx
        QString classifierLabels; // one label a line
    };
    // How strict the people detector is; the defaults are the tuned ones.
    struct PeopleTuning
    {
        double hogKeep = 0.45;      // SVM margin a grouped HOG box must clear
        int cascadeNeighbours = 24; // upper-body cascade's minimum neighbours
        double cascadeMinHeight = 0.1; // smallest upper body, fraction of the frame height
    };

    explicit OpenCvVision(const Paths &paths);
    OpenCvVision(const Paths &paths, const PeopleTuning &tuning);
    ~OpenCvVision() override;

    static Paths standardPaths(const Places &places);

    Findings analyse(const QImage &frame) override;
    QVector<Label> classify(const QImage &crop) override;
    Abilities abilities() override;

    // The people detector alone, for measuring it.
    QVector<QRectF> people(const QImage &frame);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
