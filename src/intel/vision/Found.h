#pragma once
#include <QString>
#include <opencv2/core/types.hpp>

// One box a detector found in one scan.
struct Found
{
    cv::Rect box; // frame pixels
    double score = -1; // the neural detector's, 0 to 1; below 0 from a classic detector
    QString label;     // an animal's name
    double labelScore = 1; // how sure the name is
    double cat = 0, dog = 0; // the model's scores of an animal as either
    bool face = false;       // a cat's face in it
    // The closer look at an animal's box: its mean scores as either, over
    // the crop and the crop mirrored (or the steps back from a box that
    // fills the picture).
    double closeCat = 0, closeDog = 0;
    // Stepped back from a box that fills the picture, its mean score as a
    // person: a cat's face filling the picture is a person to the model too.
    double closePerson = 0;
    bool steppedBack = false;
    // Stepped back from, its best score as a teddy bear anywhere.
    double closeTeddy = 0;
    // The score of a person box the model put at the same place, when the
    // box fills the picture: person or animal is for the step back to tell.
    double rivalPerson = 0;
    // Another of the model's animals (a sheep, a bear …) scored clearly
    // higher there than a cat or a dog: an animal, but no cat or dog.
    bool unnamed = false;
    // A teddy bear scored clearly higher there, by the model or the closer
    // look: no animal at all.
    bool toy = false;
    // A teddy bear box covers half of it or more, or of a box nested in it
    // (asked of a box that fills the picture); and its step back scored the
    // toy about as high as a cat or dog, which tells neither.
    bool teddyOver = false;
    bool undecided = false;
    bool fromPerson = false; // a person box that was the animal's
    bool sure = false;       // scored high enough to count without moving
    bool settled = false;    // no closer look could make it count without moving
};
