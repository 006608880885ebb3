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
using Kind = CocoDetector::Kind;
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
constexpr std::array<Kind, 5> kinds = {Kind::person, Kind::cat, Kind::dog, Kind::toy, Kind::other};
// Two boxes of one kind overlapping this much are one thing seen twice; a
// person box nested in another may be one person too.
constexpr double sameThing = 0.6;
const std::vector<cv::String> headNames = {"head8", "head16", "head32"};
constexpr std::array<int, 3> strides = {8, 16, 32};

// A rival's box covering this share of an animal box may be what it shows.
constexpr double coversAnimal = 0.5;
// It is what the animal box shows when the two are one thing: the animal box
// a part of the rival's (a plush's head), lying inside it this much, or the
// rival's lying inside the animal box (a plush's looser box around its toy's
// box). A real dog beside a larger plush has half its box or more under the
// plush's, and the plush's box mostly outside it.
constexpr double oneThingInside = 0.75;

bool pet(Kind k) { return k == Kind::cat || k == Kind::dog; }

double areaOf(const QRectF &r) { return r.width() * r.height(); }

bool covers(const CocoDetector::Box &rival, const CocoDetector::Box &animal)
{
    const double area = areaOf(animal.rect);
    return area > 0 && areaOf(rival.rect.intersected(animal.rect)) >= coversAnimal * area;
}

bool ofOneThing(const CocoDetector::Box &rival, const CocoDetector::Box &animal)
{
    const double both = areaOf(rival.rect.intersected(animal.rect));
    return covers(rival, animal) &&
           (both >= oneThingInside * areaOf(animal.rect) || both >= oneThingInside * areaOf(rival.rect));
}

// One animal box is one animal, whichever name scored higher there.
bool oneThing(Kind a, Kind b) { return a == b || (pet(a) && pet(b)); }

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
    case Kind::toy:
    case Kind::other:
        break;
    }
    return {};
}

double CocoDetector::Box::scoreAs(Kind k) const
{
    const double there = k == Kind::cat ? cat : k == Kind::dog ? dog : k == Kind::toy ? toy : k == Kind::other ? notPet : 0;
    return std::max(there, kind == k ? score : 0.0);
}

bool CocoDetector::outscored(double cat, double dog, double rival)
{
    return rival > 0 && rival >= Sightings::clearName * std::max(cat, dog);
}

CocoDetector::Rival CocoDetector::rivalOver(const Box &animal, const QVector<Box> &boxes, bool toysOnly)
{
    const double best = std::max(animal.scoreAs(Kind::cat), animal.scoreAs(Kind::dog));
    Rival found;
    const auto weigh = [&](const Box &r, bool itself) {
        const double score = toysOnly ? r.toy : std::max(r.notPet, r.toy);
        if (r.kind == Kind::person || score <= std::max(best, found.score))
            return;
        if (!itself && !ofOneThing(r, animal))
            return;
        if (outscored(r.scoreAs(Kind::cat), r.scoreAs(Kind::dog), score))
            found = {score, toysOnly || r.toy >= r.notPet};
    };
    weigh(animal, true);
    for (const Box &r : boxes)
        weigh(r, false);
    return found;
}

bool CocoDetector::toyOver(const Box &animal, const QVector<Box> &boxes)
{
    return std::any_of(boxes.begin(), boxes.end(), [&](const Box &r) { return r.kind == Kind::toy && covers(r, animal); });
}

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
    const auto minLogitOf = [&](Kind k) { return k == Kind::person ? personLogit : animalLogit; };
    const double sx = double(frame.width()) / side, sy = double(frame.height()) / side;
    for (const Head &h : heads) {
        if (!h.data || h.rows <= 0 || h.cols <= 0)
            continue;
        const qsizetype plane = qsizetype(h.rows) * h.cols;
        for (int y = 0; y < h.rows; ++y)
            for (int x = 0; x < h.cols; ++x) {
                const qsizetype cell = qsizetype(y) * h.cols + x;
                const auto logitAt = [&](int channel) { return h.data[channel * plane + cell]; };
                float notPet = -INFINITY;
                for (const int c : notPetChannels)
                    notPet = std::max(notPet, logitAt(c));
                const float toy = logitAt(teddyChannel);
                const std::array<float, kinds.size()> logits = {logitAt(personChannel), logitAt(catChannel),
                                                                logitAt(dogChannel), toy, notPet};
                bool any = false;
                for (size_t k = 0; k < kinds.size(); ++k)
                    any = any || logits[k] >= minLogitOf(kinds[k]);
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
                const double cat = sigmoid(logitAt(catChannel)), dog = sigmoid(logitAt(dogChannel));
                const double notPerson = sigmoid(std::max({notPet, toy, logitAt(horseChannel)}));
                for (size_t k = 0; k < kinds.size(); ++k)
                    if (logits[k] >= minLogitOf(kinds[k]))
                        found.append({kinds[k], rect, sigmoid(logits[k]), cat, dog, sigmoid(notPet), sigmoid(toy), notPerson});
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
            // Not the rivals: a toy beside a kitten is no part of its box.
            same->cat = std::max(same->cat, b.cat);
            same->dog = std::max(same->dog, b.dog);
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
