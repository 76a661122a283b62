// Stepping a world: the broad-phase pair update, the narrow phase, the
// touching changes in contact-id order, the solver, the sensors and the
// end-of-step bookkeeping. The result is the same bit for bit for any worker
// count and either contact solver width.
#pragma once

#include "physics/id.h"

// Advances the world by timeStep in subStepCount sub-steps (below 1 counts as
// 1). A time step of 0 updates pairs, contacts and their events but moves no
// body. Does nothing while the world steps (from a callback).
void kpWorld_Step(kpWorldId worldId, float timeStep, int subStepCount);
