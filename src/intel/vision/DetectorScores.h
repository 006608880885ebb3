#pragma once

// The neural detector's scores the vision units act on (0 to 1).
namespace DetectorScores {

// A person box from this score on is looked at.
constexpr double detectorFloor = 0.4;
// An animal box from this score on is an animal; the model puts animal boxes
// on animal-free pictures at up to about 0.5 (a painting, a licence plate
// blurred by motion), which is why a box under the still margin must move to
// count.
constexpr double animalFloor = 0.33;
// A person or an animal scored this high in two scans in a row, at about the
// same place, counts without moving: someone already in view when a camera
// starts is found after its second scan.
constexpr double staticMargin = 0.6;
// A single picture cannot tell a still person from a moving one: in one,
// someone far or partly hidden scores from the detector's floor up as often
// as anyone else, and counts unless a closer look at the box (the crop at the
// model's input size, and mirrored) sees no person there at all. Measured on
// labelled pictures: traffic cones a far person to the model scored at most
// 0.15 so, people far or half hidden mostly more.
constexpr double personCloserFloor = 0.2;
// The same for an animal by the closer look at its box. On animal-free
// pictures it scored boxes at most 0.38 (0.43 on a squirrel).
constexpr double animalCloserMargin = 0.5;
// The same for a box that fills the picture, looked at from further back. It
// scored painted, printed and photographed close-ups with no cat or dog at
// most 0.23 (a squirrel; the painting 0), the cats and dogs of the bench
// close to the lens at least 0.40.
constexpr double animalStepBackMargin = 0.4;

} // namespace DetectorScores
