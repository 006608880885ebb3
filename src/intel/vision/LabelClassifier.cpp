/*
 * Runs an ONNX image classifier on the CPU and turns its output into ranked, named scores. load
 * takes the label names and the net, and sets status to ready only after a trial forward pass.
 * labels returns nothing until then; afterwards it normalises the picture, runs the net and brings
 * the scores to probabilities before ranking them.
 */
#include "intel/vision/LabelClassifier.h"
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <opencv2/imgproc.hpp>

namespace {
constexpr int classifierSide = 224;
constexpr qint64 maxLabelFileBytes = 4 * 1024 * 1024;
constexpr int mostLabels = 10;
// Scores within this of summing to one are probabilities already.
constexpr double sumTolerance = 1e-3;
} // namespace

VisionBackend::Classifier LabelClassifier::load(const QString &modelPath, const QString &labelsPath)
{
    using Classifier = VisionBackend::Classifier;
    if (!QFileInfo(modelPath).isFile()) {
        status = QFileInfo::exists(modelPath) ? Classifier::unreadable : Classifier::missing;
        return status;
    }
    // Set ahead, so that each early return below reports unreadable, a missing label file
    // included.
    status = Classifier::unreadable;
    QFile file(labelsPath);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxLabelFileBytes)
        return status;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(file.readAll());
    if (utf8.hasError())
        return status;
    // Blank lines are dropped, so a name belongs to the output with its position among the
    // non-empty lines.
    for (const QString &line : text.split(u'\n'))
        if (const QString name = line.trimmed(); !name.isEmpty())
            classNames << name;
    if (classNames.isEmpty())
        return status;
    try {
        net = cv::dnn::readNetFromONNX(modelPath.toStdString());
        if (net.empty())
            return status;
        net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        // A model that loads but cannot run on our input is as good as none.
        const cv::Mat probe = cv::dnn::blobFromImage(cv::Mat::zeros(classifierSide, classifierSide, CV_8UC3));
        net.setInput(probe);
        const cv::Mat out = net.forward();
        if (out.total() == 0)
            return status;
    } catch (const cv::Exception &) {
        net = cv::dnn::Net();
        return status;
    }
    status = Classifier::ready;
    return status;
}

QVector<VisionBackend::Label> LabelClassifier::labels(const cv::Mat &rgb)
{
    if (status != VisionBackend::Classifier::ready)
        return {};
    cv::Mat input;
    // The whole picture is squeezed into the square; its proportions are not kept.
    cv::resize(rgb, input, cv::Size(classifierSide, classifierSide), 0, 0, cv::INTER_AREA);
    input.convertTo(input, CV_32F, 1.0 / 255);
    // Mean and spread are in RGB order, so the channels must be too: a red of 255 becomes (1 -
    // 0.485) / 0.229, about 2.25.
    cv::subtract(input, cv::Scalar(0.485, 0.456, 0.406), input);
    cv::divide(input, cv::Scalar(0.229, 0.224, 0.225), input);
    net.setInput(cv::dnn::blobFromImage(input));
    cv::Mat out = net.forward().reshape(1, 1);
    out.convertTo(out, CV_64F);
    std::vector<double> scores(out.begin<double>(), out.end<double>());
    if (scores.empty())
        return {};
    // Probabilities already, or logits to be made so: thresholds read 0 to 1.
    const double sum = std::accumulate(scores.begin(), scores.end(), 0.0);
    const bool probabilities = std::all_of(scores.begin(), scores.end(), [](double s) { return s >= 0 && s <= 1; }) &&
                               std::abs(sum - 1) < sumTolerance;
    if (!probabilities) {
        // Softmax with the top score taken off first, so the largest exponent is 0 and exp cannot
        // overflow: scores 2 and 0 become 1 and 0.135, then 0.88 and 0.12.
        const double top = *std::max_element(scores.begin(), scores.end());
        double total = 0;
        for (double &s : scores)
            total += (s = std::exp(s - top));
        for (double &s : scores)
            s /= total;
    }
    std::vector<int> order(scores.size());
    std::iota(order.begin(), order.end(), 0);
    // Indices are sorted, not scores, so each score still finds its name; equal scores keep the
    // output order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return scores[a] > scores[b]; });
    QVector<VisionBackend::Label> labels;
    for (int i : order) {
        if (labels.size() == mostLabels || !std::isfinite(scores[i]))
            break;
        // An output beyond the last name goes by its index, from 0: with 5 names, the sixth is
        // CLASS 5.
        labels.append({i < classNames.size() ? classNames[i] : QStringLiteral("CLASS %1").arg(i), scores[i]});
    }
    return labels;
}
