// Internal header of the one-way platforms: the two engine callbacks and the
// penetration tolerance, visible to tests. Stateless: worker threads call them.
#pragma once

#include "physics/kp.h"

// The deepest separation at which a contact still holds a body moving at u
// along the one-way normal (relative to the platform): -0.08 when it moves
// along the normal, else deeper by u / 60 as -((-0.0166666675 u) + 0.08).
float kestu_oneway_tolerance(float u);

// Switches a contact off for this step (point count 0) when the other body is
// dynamic and either approaches from the passing side or sinks deeper than
// the tolerance. The result is unused by the engine.
bool kestu_oneway_pre_solve(kpShapeId shapeA, kpShapeId shapeB, kpManifold* manifold, void* context);
// Lets continuous collision act only for a body moving against the normal.
bool kestu_oneway_pre_continuous(kpShapeId shapeA, kpShapeId shapeB, kpVec2 point, kpVec2 normal, void* context);
