#pragma once
#include "intel/VisionBackend.h"
#include <map>

// Cameras by name for a vision backend under test, each holding its memory
// as a camera's watch does; each sends ten pictures a second unless told.
class NamedCameras
{
public:
    explicit NamedCameras(VisionBackend &backend) : backend(backend) {}

    VisionBackend::Findings analyse(const QImage &frame, const QString &id, const QDateTime &at)
    {
        VisionBackend::Camera &camera = of(id);
        const VisionBackend::Findings f = backend.analyse(frame, camera, at);
        camera.held = false;
        return f;
    }
    // The camera left: its memory with it.
    void forget(const QString &id) { cameras.erase(id); }
    // It stopped a while.
    void hold(const QString &id) { of(id).held = true; }
    // The longest gap it usually leaves between its pictures; 0: not known yet.
    void pace(const QString &id, qint64 usualGapMs) { of(id).usualGapMs = usualGapMs; }
    // Scanned scan after scan, sending all along, from now on.
    void follow(const QString &id, bool on) { of(id).followed = on; }

private:
    VisionBackend::Camera &of(const QString &id)
    {
        auto [it, made] = cameras.try_emplace(id);
        if (made) {
            it->second.id = id;
            it->second.usualGapMs = 100;
        }
        return it->second;
    }
    VisionBackend &backend;
    std::map<QString, VisionBackend::Camera> cameras;
};
