#include "intel/OpenCvVision.h"
#include "platform/Places.h"
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <numeric>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/saliency.hpp>

namespace {
constexpr int classifierSide = 224;
constexpr qint64 maxLabelFileBytes = 4 * 1024 * 1024;

struct Scored
{
    cv::Rect box;
    double score;
};

// Shares the pixels; the QImage must outlive the Mat.
cv::Mat viewOf(const QImage &rgb) { return cv::Mat(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar *>(rgb.constBits()), size_t(rgb.bytesPerLine())); }

double overlapOfSmaller(const cv::Rect &a, const cv::Rect &b)
{
    const double inter = (a & b).area();
    const double smaller = std::min(a.area(), b.area());
    return smaller > 0 ? inter / smaller : 0;
}

// Greedy suppression, best first: a box mostly inside a better one is the same thing.
QVector<cv::Rect> suppress(std::vector<Scored> boxes, double maxOverlap)
{
    std::stable_sort(boxes.begin(), boxes.end(), [](const Scored &a, const Scored &b) { return a.score > b.score; });
    QVector<cv::Rect> kept;
    for (const Scored &s : boxes)
        if (std::none_of(kept.begin(), kept.end(), [&](const cv::Rect &k) { return overlapOfSmaller(k, s.box) > maxOverlap; }))
            kept.append(s.box);
    return kept;
}

cv::Rect scaled(const cv::Rect &r, const cv::Size &from, const cv::Size &to)
{
    const double sx = double(to.width) / from.width, sy = double(to.height) / from.height;
    return cv::Rect(cv::Point(int(std::lround(r.x * sx)), int(std::lround(r.y * sy))),
                    cv::Point(int(std::lround(r.br().x * sx)), int(std::lround(r.br().y * sy))));
}

QRectF normalised(const cv::Rect &r, const cv::Size &size)
{
    const cv::Rect c = r & cv::Rect(0, 0, size.width, size.height);
    const double w = size.width, h = size.height;
    return QRectF(c.x / w, 1.0 - (c.y + c.height) / h, c.width / w, c.height / h);
}

} // namespace

struct OpenCvVision::Impl
{
    Paths paths;
    PeopleTuning tuning;
    std::mutex lock;
    bool loaded = false;
    cv::HOGDescriptor hog;
    cv::CascadeClassifier upperBody;
    std::vector<cv::CascadeClassifier> catFaces;
    cv::Ptr<cv::saliency::StaticSaliencySpectralResidual> saliency;
    cv::dnn::Net net;
    QStringList classNames;
    Classifier classifier = Classifier::missing;

    Findings examine(const QImage &frame, bool peopleOnly);

    void load()
    {
        if (loaded)
            return;
        loaded = true;
        try {
            hog.setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector());
        } catch (const cv::Exception &) {
        }
        const auto cascade = [&](const char *name) {
            cv::CascadeClassifier c;
            try {
                c.load((paths.cascades + u'/' + QLatin1String(name)).toStdString());
            } catch (const cv::Exception &) {
            }
            return c;
        };
        upperBody = cascade("haarcascade_upperbody.xml");
        for (const char *name : {"haarcascade_frontalcatface.xml", "haarcascade_frontalcatface_extended.xml"})
            if (cv::CascadeClassifier c = cascade(name); !c.empty())
                catFaces.push_back(c);
        saliency = cv::makePtr<cv::saliency::StaticSaliencySpectralResidual>();
        loadClassifier();
    }

    void loadClassifier()
    {
        if (!QFileInfo(paths.classifierModel).isFile()) {
            classifier = QFileInfo::exists(paths.classifierModel) ? Classifier::unreadable : Classifier::missing;
            return;
        }
        classifier = Classifier::unreadable;
        QFile file(paths.classifierLabels);
        if (!file.open(QIODevice::ReadOnly) || file.size() > maxLabelFileBytes)
            return;
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8.decode(file.readAll());
        if (utf8.hasError())
            return;
        for (const QString &line : text.split(u'\n'))
            if (const QString name = line.trimmed(); !name.isEmpty())
                classNames << name;
        if (classNames.isEmpty())
            return;
        try {
            net = cv::dnn::readNetFromONNX(paths.classifierModel.toStdString());
            if (net.empty())
                return;
            net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
            net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
            // A model that loads but cannot run on our input is as good as none.
            const cv::Mat probe = cv::dnn::blobFromImage(cv::Mat::zeros(classifierSide, classifierSide, CV_8UC3));
            net.setInput(probe);
            const cv::Mat out = net.forward();
            if (out.total() == 0)
                return;
        } catch (const cv::Exception &) {
            net = cv::dnn::Net();
            return;
        }
        classifier = Classifier::ready;
    }

    // The cascades read a half-size grey copy: a quarter of the work, and the
    // smallest upper body or cat face they look for is still 24 px there.
    QVector<cv::Rect> findPeople(const cv::Mat &bgr, const cv::Mat &half)
    {
        std::vector<Scored> all;
        if (!hog.svmDetector.empty() && bgr.cols >= hog.winSize.width && bgr.rows >= hog.winSize.height) {
            std::vector<cv::Rect> found;
            std::vector<double> weights;
            // Colour gradients and the default grouping; the margin test afterwards
            // is what keeps textures (cards, text, foliage) out.
            hog.detectMultiScale(bgr, found, weights, 0, cv::Size(8, 8), cv::Size(), 1.05, 2.0);
            for (size_t i = 0; i < found.size(); ++i)
                if (i < weights.size() && weights[i] > tuning.hogKeep)
                    all.push_back({found[i], weights[i]});
        }
        if (!upperBody.empty()) {
            std::vector<cv::Rect> found;
            std::vector<int> neighbours;
            const int minSide = std::max(24, int(half.rows * tuning.cascadeMinHeight));
            cv::Mat equalised;
            cv::equalizeHist(half, equalised);
            upperBody.detectMultiScale(equalised, found, neighbours, 1.1, tuning.cascadeNeighbours, 0,
                                       cv::Size(minSide, minSide));
            // Ranked below any HOG box so a whole body wins over its own shoulders.
            for (size_t i = 0; i < found.size(); ++i)
                all.push_back({scaled(found[i], half.size(), bgr.size()), i < neighbours.size() ? neighbours[i] / 1000.0 : 0.0});
        }
        return suppress(all, 0.6);
    }

    QVector<Animal> findCats(const cv::Mat &half, const cv::Size &full)
    {
        std::vector<Scored> all;
        for (cv::CascadeClassifier &c : catFaces) {
            std::vector<cv::Rect> found;
            std::vector<int> neighbours;
            c.detectMultiScale(half, found, neighbours, 1.1, 5, 0, cv::Size(24, 24));
            for (size_t i = 0; i < found.size(); ++i)
                all.push_back({found[i], i < neighbours.size() ? double(neighbours[i]) : 0.0});
        }
        QVector<Animal> cats;
        for (const cv::Rect &r : suppress(all, 0.5))
            cats.append({normalised(scaled(r, half.size(), full), full), {{QStringLiteral("CAT"), 1.0}}});
        return cats;
    }

    QVector<QRectF> findSalient(const cv::Mat &bgr)
    {
        // The residual is computed on a small copy; the boxes scale back.
        cv::Mat map;
        if (!saliency->computeSaliency(bgr, map) || map.empty())
            return {};
        cv::Mat small;
        const double factor = 128.0 / std::max(bgr.cols, bgr.rows);
        cv::resize(map, small, cv::Size(), factor, factor, cv::INTER_AREA);
        cv::GaussianBlur(small, small, cv::Size(5, 5), 0);
        const double level = 3 * cv::mean(small)[0];
        cv::Mat mask;
        cv::threshold(small, mask, level, 255, cv::THRESH_BINARY);
        mask.convertTo(mask, CV_8U);
        std::vector<std::vector<cv::Point>> contours;
        cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
        std::vector<Scored> regions;
        const double minArea = small.total() * 0.002;
        for (const auto &c : contours) {
            const cv::Rect r = cv::boundingRect(c);
            if (r.area() < minArea)
                continue;
            regions.push_back({r, cv::sum(small(r))[0]});
        }
        std::stable_sort(regions.begin(), regions.end(), [](const Scored &a, const Scored &b) { return a.score > b.score; });
        QVector<QRectF> boxes;
        for (const Scored &s : regions)
            boxes.append(normalised(s.box, small.size()));
        return boxes;
    }

    QVector<Label> runClassifier(const cv::Mat &rgb)
    {
        if (classifier != Classifier::ready)
            return {};
        cv::Mat input;
        cv::resize(rgb, input, cv::Size(classifierSide, classifierSide), 0, 0, cv::INTER_AREA);
        input.convertTo(input, CV_32F, 1.0 / 255);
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
                                   std::abs(sum - 1) < 1e-3;
        if (!probabilities) {
            const double top = *std::max_element(scores.begin(), scores.end());
            double total = 0;
            for (double &s : scores)
                total += (s = std::exp(s - top));
            for (double &s : scores)
                s /= total;
        }
        std::vector<int> order(scores.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return scores[a] > scores[b]; });
        QVector<Label> labels;
        for (int i : order) {
            if (labels.size() == 10 || !std::isfinite(scores[i]))
                break;
            labels.append({i < classNames.size() ? classNames[i] : QStringLiteral("CLASS %1").arg(i), scores[i]});
        }
        return labels;
    }
};

VisionBackend::Findings OpenCvVision::Impl::examine(const QImage &frame, bool peopleOnly)
{
    if (frame.isNull())
        return {};
    const std::lock_guard<std::mutex> hold(lock);
    load();
    const QImage rgb = frame.convertToFormat(QImage::Format_RGB888);
    const cv::Mat view = viewOf(rgb);
    cv::Mat gray, half;
    cv::cvtColor(view, gray, cv::COLOR_RGB2GRAY);
    cv::resize(gray, half, cv::Size(std::max(1, gray.cols / 2), std::max(1, gray.rows / 2)), 0, 0, cv::INTER_AREA);
    Findings f;
    for (const cv::Rect &r : findPeople(view, half))
        f.people.append(normalised(r, view.size()));
    if (peopleOnly)
        return f;
    f.labels = runClassifier(view);
    f.animals = findCats(half, view.size());
    f.salient = findSalient(view);
    return f;
}

OpenCvVision::OpenCvVision(const Paths &paths) : OpenCvVision(paths, PeopleTuning{}) {}

OpenCvVision::OpenCvVision(const Paths &paths, const PeopleTuning &tuning) : d(std::make_unique<Impl>())
{
    d->paths = paths;
    d->tuning = tuning;
    // A scan runs in the background every two seconds and one thread does it
    // in time; OpenCV's worker pool would spin on every core meanwhile and
    // cost more CPU than it saves, next to the feeds' decoders.
    cv::setNumThreads(1);
}

OpenCvVision::~OpenCvVision() = default;

OpenCvVision::Paths OpenCvVision::standardPaths(const Places &places)
{
    return {QStringLiteral("/usr/share/opencv4/haarcascades"), places.configFile(QStringLiteral("models/classifier.onnx")),
            places.configFile(QStringLiteral("models/classifier.txt"))};
}

VisionBackend::Findings OpenCvVision::analyse(const QImage &frame) { return d->examine(frame, false); }

QVector<VisionBackend::Label> OpenCvVision::classify(const QImage &crop)
{
    if (crop.isNull())
        return {};
    const std::lock_guard<std::mutex> hold(d->lock);
    d->load();
    const QImage rgb = crop.convertToFormat(QImage::Format_RGB888);
    return d->runClassifier(viewOf(rgb));
}

VisionBackend::Abilities OpenCvVision::abilities()
{
    const std::lock_guard<std::mutex> hold(d->lock);
    d->load();
    return {!d->hog.svmDetector.empty() || !d->upperBody.empty(), !d->catFaces.empty(), d->classifier};
}

QVector<QRectF> OpenCvVision::people(const QImage &frame) { return d->examine(frame, true).people; }
