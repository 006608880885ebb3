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

    // The one word for an animal counted but not yet told a cat from a dog.
    // Among names it stands as a name does, in capitals ("CAT, ANIMAL"): the
    // marks, the log, the evidence and the models' findings all show it so.
    static QString unnamedAnimal() { return QStringLiteral("ANIMAL"); }
    // Names as a sentence tells them: in lower case, an unnamed one as "an animal".
    static QStringList inWords(const QStringList &names)
    {
        QStringList out;
        for (const QString &n : names)
            out << (n == unnamedAnimal() ? QStringLiteral("an ") + n.toLower() : n.toLower());
        return out;
    }

    bool knowsSubjects() const { return humanCount.has_value(); }
};
