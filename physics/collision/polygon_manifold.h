// Internal to the engine; not part of physics/kp.h.
// What the polygon manifolds share with the chain-segment manifolds.
#pragma once

#include "physics/collision.h"

// A capsule as a two-vertex polygon rounded by its radius, normals on both
// sides of its axis ((0, -0) and (-0, 0) for a zero-length axis); unused
// slots are zero.
kpPolygon kpMakeCapsulePolygon(kpVec2 center1, kpVec2 center2, float radius);
