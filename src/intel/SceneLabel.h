#pragma once
#include <QString>
#include <QUuid>

// One scene-classification label of a vision scan.
struct SceneLabel
{
    QUuid id = QUuid::createUuid();
    QString name;          // upper case
    double confidence = 0; // 0 to 1

    bool operator==(const SceneLabel &o) const { return id == o.id; }
};
