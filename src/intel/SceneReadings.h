#pragma once
#include "intel/SceneLabel.h"
#include <QStringList>
#include <QVector>
#include <optional>

// What on-device vision says of the picture one read is about. People and
// animals are unknown (not none) when nothing could look at that picture.
struct SceneReadings
{
    QVector<SceneLabel> labels;
    std::optional<int> humanCount;
    std::optional<QStringList> animals;

    bool knowsSubjects() const { return humanCount.has_value(); }
};
