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
    // Every animal counted there: its name, or unnamedAnimal() while the
    // vision cannot name it yet.
    std::optional<QStringList> animals;

    static QString unnamedAnimal() { return QStringLiteral("an animal"); }

    bool knowsSubjects() const { return humanCount.has_value(); }
};
