// Internal to the engine; not part of physics/kp.h.
// Integrating the awake bodies over one sub-step: velocities from forces,
// gravity and damping, then positions with the speed caps. Each call covers
// the bodies [startIndex, endIndex) of the awake set, one body block of a
// stage; bodies never depend on each other, so any worker may run any block.
//
// Apart from the stages because both run in SSE lanes: the lane forms must
// give exactly the scalar form's results, which is easiest to keep true with
// the two side by side and away from the scheduling code.
#pragma once

struct kpStepContext;

// The first sub-step of a step also works out each body's velocity terms
// (solver_context.h), which the later sub-steps read back.
void kpIntegrateVelocities(kpStepContext* context, int startIndex, int endIndex);
// Moves each body's delta position and rotation by the sub-step, capping
// linear and angular speed first and flagging a capped body.
void kpIntegratePositions(kpStepContext* context, int startIndex, int endIndex);
