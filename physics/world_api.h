// Worlds: creation and destruction in the process-wide table of 128 slots,
// validity tests of every handle, the world's settings, callbacks, profile
// and counters.
//
// A world is used by one thread at a time. While kpWorld_Step runs the world
// is locked: operations that change its structure and most setters then do
// nothing (creators return the null id).
#pragma once

#include <cstdint>

#include "physics/contact_api.h"
#include "physics/types.h"
#include "physics/id.h"
#include "physics/math_functions.h"

// ---- Callbacks ---------------------------------------------------------------------------

// Called on worker threads for contacts whose shapes enable pre-solve events.
// The result is not used: setting the manifold's point count to 0 disables the
// contact for this step.
typedef bool kpPreSolveFcn(kpShapeId shapeIdA, kpShapeId shapeIdB, kpManifold* manifold, void* context);
// Called on worker threads before continuous collision acts between two shapes.
typedef bool kpPreContinuousFcn(kpShapeId shapeIdA, kpShapeId shapeIdB, kpVec2 point, kpVec2 normal, void* context);
// False keeps the pair from colliding. Called on worker threads; must be a pure
// function of its arguments.
typedef bool kpCustomFilterFcn(kpShapeId shapeIdA, kpShapeId shapeIdB, void* context);

// ---- Profile and counters ----------------------------------------------------------------

// Timings of the last step in milliseconds. They never influence the simulation.
typedef struct kpProfile {
  float step;
  float pairs;
  float collide;
  float solve;
  float prepareStages;
  float solveConstraints;
  float prepareConstraints;
  float integrateVelocities;
  float warmStart;
  float solveImpulses;
  float integratePositions;
  float relaxImpulses;
  float applyRestitution;
  float storeImpulses;
  float splitIslands;
  float finalizeBodies;
  float sensorHits;
  float jointEvents;
  float hitEvents;
  float refit;
  float bullets;
  float sleepIslands;
  float sensors;
} kpProfile;
static_assert(sizeof(kpProfile) == 23 * sizeof(float));

typedef struct kpCounters {
  int64_t byteCount;
  int bodyCount;
  int shapeCount;
  int contactCount;
  int jointCount;
  int islandCount;
  int stackUsed;  // the stack allocator's high-water mark
  int staticTreeHeight;
  int treeHeight;       // the taller of the kinematic and dynamic trees
  int taskCount;        // tasks enqueued in the last step
  int colorCounts[24];  // contacts plus joints held by each graph colour
  int awakeContactCount;
  int recycledContactCount;
} kpCounters;

// ---- Creation, destruction, validity -------------------------------------------------------

// The slots of the world table: at most this many worlds exist at once in a process.
#define KP_MAX_WORLDS 128

// The null id on invalid input (logged) or when all KP_MAX_WORLDS slots are taken (silent).
kpWorldId kpCreateWorld(const kpWorldDef* def);
// Releases everything the world owns; the slot's generation moves on, so the
// old id fails kpWorld_IsValid.
void kpDestroyWorld(kpWorldId worldId);

bool kpWorld_IsValid(kpWorldId id);
bool kpBody_IsValid(kpBodyId id);
bool kpShape_IsValid(kpShapeId id);
bool kpChain_IsValid(kpChainId id);
bool kpJoint_IsValid(kpJointId id);
bool kpContact_IsValid(const kpContactId& id);

// ---- Stepping ------------------------------------------------------------------------------
// A step runs the broad-phase pair update, the narrow phase, the touching changes in contact-id
// order, the solver, the sensors and the end-of-step bookkeeping. The result is the same bit for
// bit for any worker count and either contact solver width.

// Advances the world by timeStep in subStepCount sub-steps (below 1 counts as
// 1). A time step of 0 updates pairs, contacts and their events but moves no
// body. Does nothing while the world steps (from a callback).
void kpWorld_Step(kpWorldId worldId, float timeStep, int subStepCount);

// ---- Settings ------------------------------------------------------------------------------

// Turning sleep off wakes every sleeping solver set.
void kpWorld_EnableSleeping(kpWorldId worldId, bool flag);
bool kpWorld_IsSleepingEnabled(kpWorldId worldId);
void kpWorld_EnableWarmStarting(kpWorldId worldId, bool flag);
bool kpWorld_IsWarmStartingEnabled(kpWorldId worldId);
void kpWorld_EnableContinuous(kpWorldId worldId, bool flag);
bool kpWorld_IsContinuousEnabled(kpWorldId worldId);
// Forces the 4-lane contact solver; the result is the same either way.
void kpWorld_EnableSSE2Fallback(kpWorldId worldId, bool flag);
// Values are clamped to [0, FLT_MAX].
void kpWorld_SetRestitutionThreshold(kpWorldId worldId, float value);
float kpWorld_GetRestitutionThreshold(kpWorldId worldId);
// Stored as min(iterations, 63); negative is refused.
void kpWorld_SetRestitutionIterations(kpWorldId worldId, int iterations);
int kpWorld_GetRestitutionIterations(kpWorldId worldId);
void kpWorld_EnableRestitutionPropagation(kpWorldId worldId, bool flag);
bool kpWorld_IsRestitutionPropagationEnabled(kpWorldId worldId);
void kpWorld_SetHitEventThreshold(kpWorldId worldId, float value);
float kpWorld_GetHitEventThreshold(kpWorldId worldId);
void kpWorld_SetContactTuning(kpWorldId worldId, float hertz, float dampingRatio, float pushSpeed);
void kpWorld_GetContactTuning(kpWorldId worldId, float* hertz, float* dampingRatio, float* pushSpeed);
// 0 turns contact recycling off.
void kpWorld_SetContactRecycleDistance(kpWorldId worldId, float recycleDistance);
float kpWorld_GetContactRecycleDistance(kpWorldId worldId);
void kpWorld_SetMaxLinearSpeed(kpWorldId worldId, float maximumLinearSpeed);
float kpWorld_GetMaxLinearSpeed(kpWorldId worldId);
// Applies even while the world steps.
void kpWorld_SetGravity(kpWorldId worldId, kpVec2 gravity);
kpVec2 kpWorld_GetGravity(kpWorldId worldId);
void kpWorld_SetUserData(kpWorldId worldId, void* userData);
void* kpWorld_GetUserData(kpWorldId worldId);
void kpWorld_SetFrictionCallback(kpWorldId worldId, kpFrictionCallback* callback);
void kpWorld_SetRestitutionCallback(kpWorldId worldId, kpRestitutionCallback* callback);
// Refused (with a message on standard output) while the world records.
void kpWorld_SetCustomFilterCallback(kpWorldId worldId, kpCustomFilterFcn* fcn, void* context);
void kpWorld_SetPreSolveCallback(kpWorldId worldId, kpPreSolveFcn* preSolveFcn, kpPreContinuousFcn* preContinuousFcn,
                                 void* context);
// Clamped to [1, 32]; the task functions and the scheduler stay as they are.
void kpWorld_SetWorkerCount(kpWorldId worldId, int count);
int kpWorld_GetWorkerCount(kpWorldId worldId);

// ---- Reading the world ---------------------------------------------------------------------

int kpWorld_GetAwakeBodyCount(kpWorldId worldId);
kpProfile kpWorld_GetProfile(kpWorldId worldId);
kpCounters kpWorld_GetCounters(kpWorldId worldId);
// High-water marks raised by every step.
kpCapacity kpWorld_GetMaxCapacity(kpWorldId worldId);
// Union of the root boxes of the non-empty trees; the zero box when all are empty.
kpAABB kpWorld_GetBounds(kpWorldId worldId);
// Rebuilds the static tree in full, keeping its moved proxies flagged.
void kpWorld_RebuildStaticTree(kpWorldId worldId);
