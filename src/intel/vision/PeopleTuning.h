#pragma once

// How strict the classic people detectors are; the defaults are the tuned ones.
struct PeopleTuning
{
    double hogKeep = 0.45;      // SVM margin a grouped HOG box must clear
    int cascadeNeighbours = 24; // upper-body cascade's minimum neighbours
    double cascadeMinHeight = 0.1; // smallest upper body, fraction of the frame height
};
