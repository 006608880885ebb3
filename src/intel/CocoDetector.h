#pragma once
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QVector>
#include <memory>

// People, cats and dogs by a small COCO detector (NanoDet, 416×416 input)
// run by OpenCV's dnn module on the calling thread. The model ends at the
// three raw heads; their decoding is ours.
class CocoDetector
{
public:
    // Besides people, cats and dogs, the model's teddy bear and its other
    // animals: no animal of ours, but what tells a cat or dog box that is
    // one of them (see rivalOver).
    enum class Kind { person, cat, dog, toy, other };
    struct Box
    {
        Kind kind = Kind::person;
        QRectF rect; // frame pixels, top-left origin
        double score = 0; // 0 to 1
        // The cat and dog scores where the box was found: an animal's name
        // is weighed over several scans. An animal box keeps the best of the
        // boxes it stands for.
        double cat = 0;
        double dog = 0;
        // The best score there of the model's classes that a close-up of
        // something else is scored a cat or a dog beside: its other animals
        // but the horse, and apart, the teddy bear (a toy is no animal at
        // all). And a person beside (those, the toy and the horse): where one
        // scores clearly higher, the place is that. The two rivals of a pet
        // are the cell's own: a neighbour's is a box of its own.
        double notPet = 0;
        double toy = 0;
        double notPerson = 0;

        // Its score as a kind: its own where it is of that kind, else that
        // class's score where it was found.
        double scoreAs(Kind kind) const;
    };
    // One head's raw output, channel-major: channel c of cell (x, y) is
    // data[(c * rows + y) * cols + x]. Channels 0 to 79 are class logits in
    // COCO order; then left, top, right and bottom, each as 11 distance bins.
    struct Head
    {
        int stride = 0;
        int rows = 0;
        int cols = 0;
        const float *data = nullptr;
    };
    static constexpr int side = 416;
    static constexpr int classes = 80;
    static constexpr int bins = 11;
    static constexpr int channels = classes + 4 * bins;

    enum class State { missing, unreadable, ready };

    CocoDetector();
    ~CocoDetector();

    // Boxes of the five kinds scored at least minScore, overlapping boxes of
    // one kind suppressed (best kept; a cat and a dog are one kind here, and
    // the kept box takes the best cat and dog scores of those it suppressed;
    // a box of a part of a person's body inside theirs goes too),
    // scaled from the square input to a frame of the given size and kept
    // inside it, best first. People may be held to a floor of their own (a
    // scan wants faint animals, not faint people; 1 for none at all).
    static QVector<Box> decode(const QVector<Head> &heads, const QSize &frame, double minScore,
                               double personMinScore = -1);
    static QString nameOf(Kind kind); // "PERSON", "CAT", "DOG"
    // Whether a rival class's score is clearly higher than a cat's and a
    // dog's at one place (the same weight that tells a cat from a dog).
    static bool outscored(double cat, double dog, double rival);
    // What a cat or dog box is when it is another of the model's classes:
    // a box (itself included) covering at least half of it, and one thing
    // with it (the one mostly inside the other), whose teddy bear or other
    // animal scores clearly higher than its own cat and dog, and higher than
    // the animal box's best as either. A toy held by a dog, or a kitten's
    // ball of wool, is too small or too faint to make the animal its own, and
    // a plush beside a dog is a box of its own. Of a box close to the lens
    // only its teddy bear is asked (toysOnly): there the model scores another
    // animal above a cat or dog as readily as the animal itself (a German
    // shepherd a sheep).
    struct Rival
    {
        double score = 0; // 0: none
        bool toy = false; // a teddy bear: no animal at all
    };
    static Rival rivalOver(const Box &animal, const QVector<Box> &boxes, bool toysOnly = false);
    // Whether a teddy bear box covers at least half of an animal box,
    // however the two scored.
    static bool toyOver(const Box &animal, const QVector<Box> &boxes);

    // Reads the model and runs it once on a blank picture: a file that loads
    // but gives the wrong outputs is as good as none.
    State load(const QString &modelPath);
    State state() const;
    // The frame stretched to the input, in RGB888; throws when the model fails.
    QVector<Box> detect(const QImage &rgb, double minScore, double personMinScore = -1);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
