#pragma once
#include "intel/VisionBackend.h"
#include <QStringList>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

// Labels of a picture by the optional ONNX classifier the operator places in
// the config folder: 224×224 RGB input, ImageNet normalisation, one output per
// line of its label file.
class LabelClassifier
{
public:
    VisionBackend::Classifier load(const QString &modelPath, const QString &labelsPath);
    VisionBackend::Classifier state() const { return status; }
    // Best first, at most ten; none without a model.
    QVector<VisionBackend::Label> labels(const cv::Mat &rgb);

private:
    cv::dnn::Net net;
    QStringList classNames;
    VisionBackend::Classifier status = VisionBackend::Classifier::missing;
};
