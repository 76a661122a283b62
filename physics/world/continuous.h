// Internal to the engine; not part of physics/kp.h.
// Continuous collision of fast bodies. Finalizing flags a body as fast when it
// moved more in one step than a fraction of its size; ordinary fast bodies are
// finished at once inside the finalize task, bullets after every body has
// been finalized.
#pragma once

#include <cstdint>

#include "physics/solver/solver_context.h"

struct kpWorld;
struct kpTaskContext;

// Sweeps one fast awake body's shapes from the start to the end of the step
// (an ordinary body against static shapes, a bullet also against moving
// ones) and moves the body back to the earliest time of impact. Its shapes'
// boxes follow the final pose, which becomes the start of the next sweep;
// sensors crossed before that time go to the worker's sensor hits.
// `sharedTrees` false promises that no other thread marks the trees meanwhile.
void kpSolveContinuous(kpWorld* world, int bodySimIndex, kpTaskContext* taskContext, float dt, bool sharedTrees);
// Tree callback of a sweep: the time of impact against one candidate shape.
bool kpContinuousQueryCallback(int proxyId, uint64_t userData, void* context);
// kpSolveContinuous for bullets [startIndex, endIndex) of the step's bullet list.
void kpBulletBodyTask(int startIndex, int endIndex, int workerIndex, void* stepContext);
// After finalizing and the tree refit: runs the bullets, lets the dynamic tree
// follow their grown boxes in list order, releases the bullet list and hands
// the workers' continuous sensor hits to the sensors.
void kpFinishContinuous(kpWorld* world, kpStepContext* context);
