#pragma once
#include <QRectF>
#include <QString>

// One marked region of a vision scan; rect is normalised 0 to 1 to the
// analysed frame with the origin at its bottom-left corner.
struct SceneMark
{
    enum class Kind { human, animal, object };

    QString id; // "human-0", "animal-0", "obj-0": stable across scans so views can follow a box
    QRectF rect;
    QString label;
    double confidence = 0;
    Kind kind = Kind::object;

    bool operator==(const SceneMark &o) const
    {
        return id == o.id && rect == o.rect && label == o.label && confidence == o.confidence && kind == o.kind;
    }
};
