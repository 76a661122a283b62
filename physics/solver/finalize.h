// Internal to the engine; not part of physics/kp.h.
// Finalizing a solve once its stages are done: each awake body moves to its
// new transform, writes its move event, advances its sleep timer, goes to
// continuous collision when it moved too far for its size, and refits its
// shapes' boxes; then the workers' joint and hit events are gathered, and
// islands whose bodies all rested long enough go to sleep.
//
// Apart from the stages because it is a different kind of parallel work: the
// bodies are split among the world's parallel-for tasks, not the solver's
// blocks, and each task records what it saw (awake islands, the island to
// split, hit events) in its own worker context. The gathering that follows
// merges those records serially, in ascending id order, so the events and
// the choice of island come out the same for every worker count.
#pragma once

struct kpWorld;
struct kpStepContext;

// Clears the workers' finalize records, finishes the broad phase's tree
// task, then finalizes the awake bodies on the world's workers.
void kpFinalizeBodies(kpWorld* world, kpStepContext* context, int awakeBodyCount);
// One joint event per joint any worker flagged while solving, in joint id order.
void kpGatherJointEvents(kpWorld* world);
// One hit event per contact any worker flagged whose fastest approaching
// point beats the world's threshold, in contact id order.
void kpGatherHitEvents(kpWorld* world);
// Picks the island to split next and tries to put to sleep every awake
// island that no body kept awake in this step.
void kpSleepIslands(kpWorld* world);
