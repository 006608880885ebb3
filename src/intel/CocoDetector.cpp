#include "intel/CocoDetector.h"
#include "intel/vision/BoxGeometry.h"
#include "intel/vision/Sightings.h"
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cmath>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

namespace {
struct Wanted
{
    CocoDetector::Kind kind;
    int channel;
};
// The classes' places in COCO order.
constexpr int personChannel = 0;
constexpr int catChannel = 15;
constexpr int dogChannel = 16;
// The model's animals other than cats and dogs (bird to giraffe). It scores
// a German shepherd a horse above a dog at every size, so the horse rivals
// people only.
constexpr std::array<int, 7> notPetChannels = {14, 18, 19, 20, 21, 22, 23};
constexpr int teddyChannel = 77;
constexpr int horseChannel = 17;
constexpr std::array<Wanted, 3> wanted = {{{CocoDetector::Kind::person, personChannel},
                                           {CocoDetector::Kind::cat, catChannel},
                                           {CocoDetector::Kind::dog, dogChannel}}};
// Two boxes of one kind overlapping this much are one thing seen twice; a
// person box nested in another may be one person too.
constexpr double sameThing = 0.6;
const std::vector<cv::String> headNames = {"head8", "head16", "head32"};
constexpr std::array<int, 3> strides = {8, 16, 32};

// One animal box is one animal, whichever name scored higher there.
bool oneThing(CocoDetector::Kind a, CocoDetector::Kind b)
{
    return a == b || (a != CocoDetector::Kind::person && b != CocoDetector::Kind::person);
}

double sigmoid(float logit) { return 1 / (1 + std::exp(-double(logit))); }
} // namespace

struct CocoDetector::Impl
{
    cv::dnn::Net net;
    State state = State::missing;

    // Runs the net on one 8-bit BGR picture of the input size.
    QVector<Box> run(const cv::Mat &input, const QSize &frame, double minScore, double personMinScore)
    {
        cv::Mat scaled;
        input.convertTo(scaled, CV_32F);
        cv::subtract(scaled, cv::Scalar(103.53, 116.28, 123.675), scaled);
        cv::divide(scaled, cv::Scalar(57.375, 57.12, 58.395), scaled);
        net.setInput(cv::dnn::blobFromImage(scaled), "input");
        std::vector<cv::Mat> outs;
        net.forward(outs, headNames);
        if (outs.size() != headNames.size())
            throw std::runtime_error("detector gave too few outputs");
        QVector<Head> heads;
        for (size_t i = 0; i < outs.size(); ++i) {
            const cv::Mat &o = outs[i];
            const int cells = side / strides[i];
            if (o.dims != 4 || o.size[1] != channels || o.size[2] != cells || o.size[3] != cells || o.type() != CV_32F ||
                !o.isContinuous())
                throw std::runtime_error("detector output has the wrong shape");
            heads.append({strides[i], cells, cells, o.ptr<float>()});
        }
        return decode(heads, frame, minScore, personMinScore);
    }
};

CocoDetector::CocoDetector() : d(std::make_unique<Impl>()) {}

CocoDetector::~CocoDetector() = default;

QString CocoDetector::nameOf(Kind kind)
{
    switch (kind) {
    case Kind::person:
        return QStringLiteral("PERSON");
    case Kind::cat:
        return QStringLiteral("CAT");
    case Kind::dog:
        return QStringLiteral("DOG");
    }
    return {};
}

double CocoDetector::Box::scoreAs(Kind animal) const
{
    return std::max(animal == Kind::cat ? cat : dog, kind == animal ? score : 0.0);
}

bool CocoDetector::outscored(double cat, double dog, double rival)
{
    return rival > 0 && rival >= Sightings::clearName * std::max(cat, dog);
}

bool CocoDetector::Box::otherAnimal() const { return outscored(scoreAs(Kind::cat), scoreAs(Kind::dog), std::max(notPet, toy)); }

bool CocoDetector::Box::plushToy() const { return otherAnimal() && toy >= notPet; }

QVector<CocoDetector::Box> CocoDetector::decode(const QVector<Head> &heads, const QSize &frame, double minScore,
                                                double personMinScore)
{
    QVector<Box> found;
    if (frame.isEmpty())
        return found;
    // Sigmoid is monotonic: compare logits, and take the exponent only for a
    // cell that may be kept.
    const auto logitOf = [](double score) {
        const double s = std::clamp(score, 1e-6, 1 - 1e-6);
        return float(std::log(s / (1 - s)));
    };
    const float animalLogit = logitOf(minScore);
    const float personLogit = personMinScore < 0 ? animalLogit : personMinScore >= 1 ? INFINITY : logitOf(personMinScore);
    const auto minLogitOf = [&](const Wanted &w) { return w.kind == Kind::person ? personLogit : animalLogit; };
    const double sx = double(frame.width()) / side, sy = double(frame.height()) / side;
    for (const Head &h : heads) {
        if (!h.data || h.rows <= 0 || h.cols <= 0)
            continue;
        const qsizetype plane = qsizetype(h.rows) * h.cols;
        for (int y = 0; y < h.rows; ++y)
            for (int x = 0; x < h.cols; ++x) {
                const qsizetype cell = qsizetype(y) * h.cols + x;
                bool any = false;
                for (const Wanted &w : wanted)
                    any = any || h.data[w.channel * plane + cell] >= minLogitOf(w);
                if (!any)
                    continue;
                // Each side's distance is the expected bin under a softmax, in strides.
                std::array<double, 4> reach{};
                for (int s = 0; s < 4; ++s) {
                    const float *logit = h.data + (classes + s * bins) * plane + cell;
                    float top = logit[0];
                    for (int b = 1; b < bins; ++b)
                        top = std::max(top, logit[b * plane]);
                    double total = 0, weighted = 0;
                    for (int b = 0; b < bins; ++b) {
                        const double e = std::exp(double(logit[b * plane] - top));
                        total += e;
                        weighted += b * e;
                    }
                    reach[s] = weighted / total * h.stride;
                }
                const double cx = (x + 0.5) * h.stride, cy = (y + 0.5) * h.stride;
                const double left = std::clamp(cx - reach[0], 0.0, double(side));
                const double top = std::clamp(cy - reach[1], 0.0, double(side));
                const double right = std::clamp(cx + reach[2], 0.0, double(side));
                const double bottom = std::clamp(cy + reach[3], 0.0, double(side));
                if (!(right > left) || !(bottom > top) || !std::isfinite(right - left + bottom - top))
                    continue;
                const QRectF rect(left * sx, top * sy, (right - left) * sx, (bottom - top) * sy);
                const auto logitAt = [&](int channel) { return h.data[channel * plane + cell]; };
                const double cat = sigmoid(logitAt(catChannel)), dog = sigmoid(logitAt(dogChannel));
                float notPet = -INFINITY;
                for (const int c : notPetChannels)
                    notPet = std::max(notPet, logitAt(c));
                const float toy = logitAt(teddyChannel);
                const double notPerson = sigmoid(std::max({notPet, toy, logitAt(horseChannel)}));
                for (const Wanted &w : wanted) {
                    const float logit = logitAt(w.channel);
                    if (logit >= minLogitOf(w))
                        found.append({w.kind, rect, sigmoid(logit), cat, dog, sigmoid(notPet), sigmoid(toy), notPerson});
                }
            }
    }
    std::stable_sort(found.begin(), found.end(), [](const Box &a, const Box &b) { return a.score > b.score; });
    QVector<Box> kept;
    for (const Box &b : found) {
        const auto same = std::find_if(kept.begin(), kept.end(), [&](const Box &k) {
            if (!oneThing(k.kind, b.kind))
                return false;
            return BoxGeometry::iouOf(k.rect, b.rect) > sameThing ||
                   (b.kind == Kind::person && BoxGeometry::onePerson(k.rect, b.rect));
        });
        if (same == kept.end()) {
            kept.append(b);
        } else {
            same->cat = std::max(same->cat, b.cat);
            same->dog = std::max(same->dog, b.dog);
            same->notPet = std::max(same->notPet, b.notPet);
            same->toy = std::max(same->toy, b.toy);
            same->notPerson = std::max(same->notPerson, b.notPerson);
        }
    }
    return kept;
}

CocoDetector::State CocoDetector::load(const QString &modelPath)
{
    d->net = cv::dnn::Net();
    if (!QFileInfo(modelPath).isFile()) {
        d->state = QFileInfo::exists(modelPath) ? State::unreadable : State::missing;
        return d->state;
    }
    d->state = State::unreadable;
    try {
        d->net = cv::dnn::readNetFromONNX(modelPath.toStdString());
        if (d->net.empty())
            return d->state;
        d->net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        d->net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        d->run(cv::Mat(side, side, CV_8UC3, cv::Scalar(128, 128, 128)), QSize(side, side), 0.99, -1);
    } catch (const std::exception &) {
        d->net = cv::dnn::Net();
        return d->state;
    }
    d->state = State::ready;
    return d->state;
}

CocoDetector::State CocoDetector::state() const { return d->state; }

QVector<CocoDetector::Box> CocoDetector::detect(const QImage &rgb, double minScore, double personMinScore)
{
    if (d->state != State::ready || rgb.isNull())
        return {};
    const QImage src = rgb.convertToFormat(QImage::Format_RGB888);
    const cv::Mat view(src.height(), src.width(), CV_8UC3, const_cast<uchar *>(src.constBits()),
                       size_t(src.bytesPerLine()));
    cv::Mat input;
    cv::resize(view, input, cv::Size(side, side));
    cv::cvtColor(input, input, cv::COLOR_RGB2BGR);
    return d->run(input, src.size(), minScore, personMinScore);
}
