// Continuous collision of fast bodies. Finalizing flags a body as fast when it
// moved more in one step than a fraction of its size; ordinary fast bodies are
// finished at once inside the finalize task, bullets after every body has
// been finalized.
#pragma once

#include "physics/solver_context.h"

struct kpWorld;
struct kpTaskContext;

// Sweeps one fast awake body and applies the result: its shapes' boxes follow
// the end pose, and the pose becomes the start of the next sweep.
void kpSolveContinuous(kpWorld* world, int bodySimIndex, kpTaskContext* taskContext, float dt);
// kpSolveContinuous for bullets [startIndex, endIndex) of the step's bullet list.
void kpBulletBodyTask(int startIndex, int endIndex, int workerIndex, void* stepContext);
// After finalizing and the tree refit: runs the bullets, lets the dynamic tree
// follow their grown boxes in list order, releases the bullet list and hands
// the workers' continuous sensor hits to the sensors.
void kpFinishContinuous(kpWorld* world, kpStepContext* context);
