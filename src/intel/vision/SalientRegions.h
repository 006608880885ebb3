#pragma once
#include <QRectF>
#include <QVector>
#include <opencv2/core.hpp>
#include <opencv2/saliency.hpp>

// Salient objects of a picture by spectral residual saliency.
class SalientRegions
{
public:
    SalientRegions();
    // Normalised boxes, most salient first.
    QVector<QRectF> find(const cv::Mat &bgr);

private:
    cv::Ptr<cv::saliency::StaticSaliencySpectralResidual> saliency;
};
