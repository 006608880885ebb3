#pragma once
#include "intel/CocoDetector.h"
#include "intel/vision/Found.h"
#include "intel/vision/Sightings.h"
#include <QImage>
#include <QVector>
#include <functional>
#include <opencv2/core.hpp>
#include <vector>

// What the neural detector's boxes are: a person or an animal, which animal,
// and whether it may count without moving. A cat close to the lens scores as
// a person as well; the model boxes a cat's head, its body and the whole cat;
// a far animal covers a few cells of the model's input, so a closer look at
// its box (the crop, and the crop mirrored, at the model's input size) weighs
// in on whether it is an animal at all and which; an animal close to the lens
// fills the picture, which the model reads as readily in a painting, so the
// look at it steps back instead.
class AnimalJudge
{
public:
    // The model's boxes in a picture, as CocoDetector::detect gives them.
    using Model = std::function<QVector<CocoDetector::Box>(const QImage &rgb, double minScore, double personMinScore)>;
    // Whether the cat-face cascades find a face in a box of the picture.
    using FaceFinder = std::function<bool(const QImage &rgb, const cv::Mat &gray, const cv::Rect &box)>;

    // What closer looks saw at a place of one camera, and when; it holds
    // while the picture there stays what was looked at.
    struct Look
    {
        cv::Rect box;
        qint64 atMs = 0;
        cv::Mat picture; // see pictureAt
        double cat = 0, dog = 0; // the best of its looks
        double person = 0;       // the best as a person, stepped back
        double teddy = 0;        // the best as a teddy bear, stepped back, of the looks that told an animal
        bool face = false;
        bool toy = false; // a teddy bear clearly higher, by most of its looks
        unsigned toys = 0; // what each look said of a toy, the latest lowest
        int count = 0;
        bool stepBack = false; // the box filled the picture: a look from further back
        bool undecided = false; // every look of it torn between a toy and an animal
    };
    using Looks = std::vector<Look>;

    AnimalJudge(Model model, FaceFinder faceIn);

    // The model's people and animals of the picture, faces being the cat
    // faces the cascades found in it.
    void detect(const QImage &rgb, const QVector<cv::Rect> &faces, std::vector<Found> &people,
                std::vector<Found> &animals) const;
    // The same for boxes the model gave for a picture of the given frame.
    static void sort(const QVector<CocoDetector::Box> &boxes, const cv::Rect &frame, const QVector<cv::Rect> &faces,
                     std::vector<Found> &people, std::vector<Found> &animals);
    // Names the animal boxes that hold a cat's face, and adds the faces no
    // animal box holds.
    static void nameByFaces(const QVector<cv::Rect> &faces, std::vector<Found> &animals);
    // Of a single picture, without closer looks: whether a box is an animal.
    static bool countsAlone(const Found &animal);
    // Of a single picture: the person boxes under the held camera's still
    // margin that are someone there (see DetectorScores::personCloserFloor);
    // a box lying over surer ones is theirs, a second box of one or two.
    void peopleAlone(const QImage &rgb, std::vector<Found> &people) const;

    // Closer looks at this scan's animal boxes of one camera, against what it
    // sighted before and looked at lately; drops the boxes that are no
    // animal, settles whether a person box filling the picture is a person or
    // the animal at its place, and says which animals may count without
    // moving.
    void weigh(const QImage &rgb, const cv::Mat &gray, std::vector<Found> &people, std::vector<Found> &animals,
               Looks &looks, const std::vector<Sighting> &before, qint64 nowMs) const;

    // The picture in a box, small, its light levelled: what a look saw, to
    // tell whether the same is still there.
    static cv::Mat pictureAt(const QImage &rgb, const cv::Rect &box);
    static bool samePicture(const cv::Mat &a, const cv::Mat &b);

private:
    void lookCloser(const QImage &rgb, const cv::Mat &gray, Found &f) const;
    // The look's mean scores, its best as a teddy bear anywhere, and whether
    // it saw a teddy bear instead.
    struct Mean
    {
        double cat = 0, dog = 0, person = 0, teddy = 0;
        bool toy = false;
    };
    Mean meanOfBothSides(const QImage &look, bool asPerson = false) const;

    Model model;
    FaceFinder faceIn;
};
