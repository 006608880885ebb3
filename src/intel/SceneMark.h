#pragma once
#include <QRectF>
#include <QString>
#include <QUuid>

// One marked region of a vision scan; rect is normalised 0 to 1 to the
// analysed frame.
struct SceneMark
{
    enum class Kind { human, animal, object };

    QUuid id = QUuid::createUuid();
    QRectF rect;
    QString label;
    double confidence = 0;
    Kind kind = Kind::object;

    bool operator==(const SceneMark &o) const { return id == o.id; }
};
