#pragma once

// What a vision backend keeps of one camera between its scans. The camera's
// watch holds it, so it goes with the camera; only the backend knows what
// is in it.
class SceneMemory
{
public:
    virtual ~SceneMemory() = default;
};
