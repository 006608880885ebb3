#pragma once
// A target's own findings: a property that does not hold stops the run like
// a crash does.
#include <cstdlib>

inline void check(bool ok)
{
    if (!ok)
        abort();
}
