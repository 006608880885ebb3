/*
 * Feeds hand-made output tensors to CocoDetector::decode and checks the boxes, kinds, scores and
 * order that come back, so no model file is needed. A test fills a Tensor through score() and
 * reach(), passes its head() to decode with a frame size and a score floor, and compares the
 * result. The tests cover the geometry, the choice of class and the floors, several heads at once,
 * and the dropping of nested person boxes. Input pixels are those of a 416-pixel square: stride
 * times cells gives 416 for each tensor built here.
 */
#include "intel/CocoDetector.h"
#include <gtest/gtest.h>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

// The decoding of the detector's three heads, on tensors made by hand.
namespace {
using Kind = CocoDetector::Kind;

// One head of cells×cells, every class far below any threshold and every
// distance spread evenly over its bins (5 strides).
struct Tensor
{
    int stride, cells;
    std::vector<float> data;

    // The distance channels stay at zero, which gives the bins equal weight, so a cell that gets a
    // score but no reach() still yields a box. The class channels need -12, about 0.000006 as a
    // probability, because a zero there would already mean 0.5.
    Tensor(int stride, int cells)
        : stride(stride), cells(cells), data(size_t(CocoDetector::channels) * cells * cells, 0.0f)
    {
        for (int c = 0; c < CocoDetector::classes; ++c)
            for (int i = 0; i < cells * cells; ++i)
                at(c, i % cells, i / cells) = -12;
    }
    // Channels are whole planes, one after another, each stored row by row: the class planes
    // first, then the bins for left, top, right and bottom.
    float &at(int channel, int x, int y) { return data[(size_t(channel) * cells + y) * cells + x]; }
    // Stores the logit, the inverse of the sigmoid, so that decoding gives p back: 0.8 becomes ln
    // 4, about 1.386. p must lie strictly between 0 and 1.
    void score(int cocoClass, int x, int y, double p) { at(cocoClass, x, y) = float(std::log(p / (1 - p))); }
    // Left, top, right, bottom distances in whole strides, each a sharp bin.
    void reach(int x, int y, std::array<int, 4> bins)
    {
        // After a softmax, 40 against 0 leaves the other bins about 4e-18 each, so the expected
        // distance is the chosen bin itself. A bin outside 0 to bins - 1 would match nothing and
        // leave that side flat.
        for (int s = 0; s < 4; ++s)
            for (int b = 0; b < CocoDetector::bins; ++b)
                at(CocoDetector::classes + s * CocoDetector::bins + b, x, y) = b == bins[size_t(s)] ? 40.0f : 0.0f;
    }
    // The head only points into data, so the tensor must outlive its use.
    CocoDetector::Head head() const { return {stride, cells, cells, data.data()}; }
};

// Zero-based places in the 80-class COCO list, not the annotation ids, which have gaps and put the
// cat at 17.
constexpr int person = 0, bicycle = 1, bird = 14, cat = 15, dog = 16, horse = 17, sheep = 18, teddy = 77;
} // namespace

TEST(CocoDecode, BoxesComeFromTheCellCentreAndTheExpectedBinScaledToTheFrame)
{
    Tensor h32(32, 13);
    h32.score(person, 3, 4, 0.8);
    h32.reach(3, 4, {2, 1, 3, 4});
    // Centre (3.5, 4.5) strides = (112, 144) in the input; the frame is twice
    // as wide as the input and as high.
    const QVector<CocoDetector::Box> found = CocoDetector::decode({h32.head()}, QSize(832, 416), 0.5);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].kind, Kind::person);
    EXPECT_NEAR(found[0].score, 0.8, 1e-6);
    // Left is 112 - 2 × 32 = 48 in the input, 96 in the frame. Only x is doubled, so swapped axes
    // or a single common scale would fail here.
    EXPECT_NEAR(found[0].rect.left(), (112 - 64) * 2, 1e-3);
    EXPECT_NEAR(found[0].rect.top(), 144 - 32, 1e-3);
    EXPECT_NEAR(found[0].rect.right(), (112 + 96) * 2, 1e-3);
    EXPECT_NEAR(found[0].rect.bottom(), 144 + 128, 1e-3);

    // Flat bins: the expectation is the middle bin, 5 strides every way.
    Tensor h8(8, 52);
    h8.score(dog, 10, 20, 0.7);
    const QVector<CocoDetector::Box> flat = CocoDetector::decode({h8.head()}, QSize(416, 416), 0.5);
    ASSERT_EQ(flat.size(), 1);
    EXPECT_EQ(flat[0].kind, Kind::dog);
    // The centre is 10.5 × 8 = 84 and the left edge 84 - 40 = 44; both sides together make the
    // width of 80.
    EXPECT_NEAR(flat[0].rect.left(), 10.5 * 8 - 40, 1e-3);
    EXPECT_NEAR(flat[0].rect.width(), 80, 1e-3);
    EXPECT_NEAR(flat[0].rect.top(), 20.5 * 8 - 40, 1e-3);
}

TEST(CocoDecode, KeepsPeopleAnimalsAndToysAtTheFloorBestFirstOneBoxPerThing)
{
    struct Case
    {
        const char *name;
        std::function<void(Tensor &)> fill;
        // In the order decode must return them, best score first.
        QVector<std::pair<Kind, double>> expected;
        double floor = 0.5;
        double personFloor = -1; // people's own floor; below 0 the same
    };
    const QVector<Case> cases = {
        {"a class not looked for", [](Tensor &t) { t.score(bicycle, 6, 6, 0.95); }, {}},
        {"a horse, which the model scores a German shepherd", [](Tensor &t) { t.score(horse, 6, 6, 0.95); }, {}},
        {"a teddy bear: a box of its own", [](Tensor &t) { t.score(teddy, 6, 6, 0.6); }, {{Kind::toy, 0.6}}},
        {"another animal: a box of its own, by the best of them",
         [](Tensor &t) {
             t.score(bird, 6, 6, 0.55);
             t.score(sheep, 6, 6, 0.65);
         },
         {{Kind::other, 0.65}}},
        {"a dog holding a toy: a dog and a toy",
         [](Tensor &t) {
             t.score(dog, 6, 6, 0.8);
             t.score(teddy, 6, 6, 0.6);
         },
         {{Kind::dog, 0.8}, {Kind::toy, 0.6}}},
        {"under the floor", [](Tensor &t) { t.score(person, 6, 6, 0.49); }, {}},
        {"two neighbouring cells on one person: the better one",
         [](Tensor &t) {
             // With flat bins each box reaches 160 pixels from its centre. These two span 48 to
             // 368 and 80 to 400 across, an overlap of 288 in a union of 352, about 0.82.
             t.score(person, 6, 6, 0.6);
             t.score(person, 7, 6, 0.7);
         },
         {{Kind::person, 0.7}}},
        {"a cat where a person is: both",
         [](Tensor &t) {
             t.score(person, 6, 6, 0.6);
             t.score(cat, 6, 6, 0.9);
         },
         {{Kind::cat, 0.9}, {Kind::person, 0.6}}},
        {"a cat and a dog at one place: one animal, the better name",
         [](Tensor &t) {
             t.score(cat, 6, 6, 0.55);
             t.score(dog, 6, 6, 0.6);
         },
         {{Kind::dog, 0.6}}},
        {"two people apart",
         [](Tensor &t) {
             // Far enough apart not to overlap: clipped to the frame, the boxes span 0 to 208 and
             // 208 to 416, and only touch.
             t.score(person, 1, 1, 0.55);
             t.score(person, 11, 11, 0.75);
         },
         {{Kind::person, 0.75}, {Kind::person, 0.55}}},
        {"a faint animal kept, a person under their own floor",
         [](Tensor &t) {
             t.score(person, 1, 1, 0.45);
             t.score(cat, 11, 11, 0.35);
         },
         {{Kind::cat, 0.35}}, 0.3, 0.5},
        {"no people asked for",
         [](Tensor &t) {
             // A person floor of 1 shuts people out altogether, since a sigmoid of this logit
             // stays below 1.
             t.score(person, 6, 6, 0.95);
             t.score(cat, 1, 1, 0.6);
         },
         {{Kind::cat, 0.6}}, 0.5, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Tensor t(32, 13);
        c.fill(t);
        QVector<std::pair<Kind, double>> got;
        // The score went through a float logit and back, so it is rounded to three decimals before
        // the exact comparison with the literals.
        for (const CocoDetector::Box &b : CocoDetector::decode({t.head()}, QSize(416, 416), c.floor, c.personFloor))
            got.append({b.kind, std::round(b.score * 1000) / 1000});
        EXPECT_EQ(got, c.expected);
    }

    // A toy beside a kitten is a box of its own, not a score of the kitten's.
    Tensor t(32, 13);
    // The better cat box wins over its neighbour, and the teddy at 0.45 is under the floor. The
    // winner must keep its own cell's toy score, near zero, and not take over the 0.45 of the cell
    // it beat.
    t.score(cat, 6, 6, 0.7);
    t.score(cat, 7, 6, 0.6);
    t.score(teddy, 7, 6, 0.45);
    const QVector<CocoDetector::Box> kitten = CocoDetector::decode({t.head()}, QSize(416, 416), 0.5);
    ASSERT_EQ(kitten.size(), 1);
    EXPECT_LT(kitten[0].toy, 0.01);
    EXPECT_NEAR(kitten[0].cat, 0.7, 1e-6);
}

TEST(CocoDecode, EachHeadUsesItsOwnStrideAndBoxesStayInTheFrame)
{
    Tensor h8(8, 52), h16(16, 26), h32(32, 13);
    h8.score(person, 51, 51, 0.6);
    // The centre is 51.5 × 8 = 412, so 10 strides would end at 492; the box is cut at 416, which
    // is 640 in the frame.
    h8.reach(51, 51, {1, 1, 10, 10}); // reaches past the bottom-right corner
    h16.score(cat, 0, 0, 0.6);
    h16.reach(0, 0, {10, 10, 1, 1}); // past the top-left corner
    h32.score(dog, 6, 6, 0.6);
    h32.reach(6, 6, {1, 1, 1, 1});
    const QVector<CocoDetector::Box> found =
        CocoDetector::decode({h8.head(), h16.head(), h32.head()}, QSize(640, 480), 0.5);
    ASSERT_EQ(found.size(), 3);
    // The two axes scale separately, about 1.54 and 1.15, so the dog's 64-pixel square becomes
    // about 98 by 74.
    const double sx = 640.0 / 416, sy = 480.0 / 416;
    for (const CocoDetector::Box &b : found) {
        SCOPED_TRACE(CocoDetector::nameOf(b.kind).toStdString());
        EXPECT_GE(b.rect.left(), 0);
        EXPECT_GE(b.rect.top(), 0);
        EXPECT_LE(b.rect.right(), 640 + 1e-6);
        EXPECT_LE(b.rect.bottom(), 480 + 1e-6);
        if (b.kind == Kind::person) {
            EXPECT_NEAR(b.rect.left(), (51.5 * 8 - 8) * sx, 1e-3);
            EXPECT_NEAR(b.rect.right(), 640, 1e-3);
        } else if (b.kind == Kind::cat) {
            EXPECT_NEAR(b.rect.left(), 0, 1e-3);
            EXPECT_NEAR(b.rect.right(), (8 + 16) * sx, 1e-3);
        } else {
            EXPECT_NEAR(b.rect.width(), 64 * sx, 1e-3);
            EXPECT_NEAR(b.rect.height(), 64 * sy, 1e-3);
        }
    }
}

// Person boxes nested in one another, on the finest head (8-pixel cells) of a
// 416-pixel frame: the model's boxes of parts of a body, of a body with its
// arms out, of two walking side by side, go; people one in front of another
// stay. Each box is left, top, right, bottom in pixels (4 past a multiple of
// 8: a cell's centre plus whole strides) and its score.
TEST(CocoDecode, OneBoxPerPersonPeopleOneBehindAnotherStayTwo)
{
    struct Placed
    {
        int left, top, right, bottom;
        double score;
    };
    struct Case
    {
        const char *name;
        QVector<Placed> boxes;
        QVector<double> kept; // scores
    };
    const Placed body{60, 84, 108, 244, 0.9};
    const Placed left{188, 84, 220, 244, 0.85}, right{220, 84, 252, 244, 0.8};
    // The shared part is 24 × 136, about 0.71 of the smaller box, and for the next pair about
    // 0.76. Both pairs must stay, so lying mostly inside another box is not enough to be dropped.
    const Placed front{308, 100, 340, 260, 0.75}, behindAside{316, 92, 348, 236, 0.7};
    const Placed near{356, 100, 404, 260, 0.65}, nearBehind{372, 92, 412, 236, 0.62};
    const QVector<Case> cases = {
        {"the upper body inside the whole body", {body, {60, 84, 108, 140, 0.6}}, {0.9}},
        {"the body inside its box with the arms out", {{84, 84, 116, 244, 0.8}, {68, 84, 148, 244, 0.6}}, {0.8}},
        {"a narrower sliver of the body", {{60, 84, 108, 244, 0.8}, {76, 92, 100, 244, 0.6}}, {0.8}},
        {"two side by side and the box of both", {left, right, {188, 84, 252, 244, 0.55}}, {0.85, 0.8}},
        {"one behind the other a little aside, of one size", {front, behindAside}, {0.75, 0.7}},
        {"one behind the other, of about one height, a little narrower", {near, nearBehind}, {0.65, 0.62}},
        {"legs inside the whole body", {body, {68, 172, 100, 244, 0.7}}, {0.9}},
        {"someone beside inside a box lower than a body", {{284, 156, 316, 236, 0.7}, {276, 164, 340, 228, 0.5}},
         {0.7, 0.5}},
        {"a crowd",
         {body, {60, 84, 108, 140, 0.6}, left, right, {188, 84, 252, 244, 0.55}, front, behindAside, near, nearBehind},
         {0.9, 0.85, 0.8, 0.75, 0.7, 0.65, 0.62}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Tensor h8(8, 52);
        for (const Placed &p : c.boxes) {
            // The cell holding the box's middle, found by halving the sum and dividing by 8. For
            // nearBehind x is 784 / 16 = 49 and cx 396, giving 3 strides to the left and 2 to the
            // right. No side may need more than the last bin; body uses 10 up and 10 down.
            const int x = (p.left + p.right) / 16, y = (p.top + p.bottom) / 16;
            const int cx = x * 8 + 4, cy = y * 8 + 4;
            // An unused cell still holds -12. A placed score gives a logit of at least 0 as long
            // as it is 0.5 or more, so a new case needs scores from there up for this check to
            // work.
            ASSERT_LT(h8.at(person, x, y), 0) << "two boxes in one cell";
            h8.score(person, x, y, p.score);
            h8.reach(x, y, {(cx - p.left) / 8, (cy - p.top) / 8, (p.right - cx) / 8, (p.bottom - cy) / 8});
        }
        QVector<double> kept;
        // The floor lies under every score placed above, so a missing box was dropped for its
        // overlap and not for its score.
        for (const CocoDetector::Box &b : CocoDetector::decode({h8.head()}, QSize(416, 416), 0.4))
            kept.append(std::round(b.score * 100) / 100);
        EXPECT_EQ(kept, c.kept);
    }
}
