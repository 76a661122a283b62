// Internal to the engine; not part of physics/kp.h.
// The world record and the process-wide world table. A world owns every
// record made in it; records named by id stay in their slot and are marked
// free when destroyed, while the arrays of solver sets, graph colours and
// islands keep their elements dense by swap removal.
#pragma once

#include <cstdint>

#include "physics/core/array.h"
#include "physics/core/bitset.h"
#include "physics/world/body.h"
#include "physics/world/broad_phase.h"
#include "physics/world/constraint_graph.h"
#include "physics/world/contact.h"
#include "physics/events.h"
#include "physics/core/id_pool.h"
#include "physics/world/island.h"
#include "physics/joints/joint.h"
#include "physics/world/sensor.h"
#include "physics/world/shape.h"
#include "physics/world/solver_set.h"
#include "physics/core/stack_allocator.h"
#include "physics/core/task.h"
#include "physics/core/worker_cap.h"
#include "physics/world_api.h"

struct kpScheduler;
struct kpRecording;
struct kpVelocityTerms;

struct kpWorld {
  kpStackAllocator stack;
  kpBroadPhase broadPhase;
  kpConstraintGraph constraintGraph;
  kpIdPool bodyIdPool;
  kpArray<kpBody> bodies;
  kpIdPool solverSetIdPool;
  kpArray<kpSolverSet> solverSets;
  kpIdPool jointIdPool;
  kpArray<kpJoint> joints;
  kpIdPool contactIdPool;
  kpArray<kpContact> contacts;
  kpIdPool islandIdPool;
  kpArray<kpIsland> islands;
  kpIdPool shapeIdPool;
  kpIdPool chainIdPool;
  kpArray<kpShape> shapes;
  kpArray<kpAABB> fatBoxes;  // parallel to shapes: each shape's box in the broad phase
  // Parallel to the static and the awake set's sims (kpCollideBody).
  kpArray<kpCollideBody> staticCollideBodies;
  kpArray<kpCollideBody> awakeCollideBodies;
  // The solver's per-body scratch (kpVelocityTerms); heap memory, so that
  // the step arena's high-water mark, which images carry, stays as it is.
  kpArray<kpVelocityTerms> velocityTerms;
  kpArray<kpChainShape> chainShapes;
  kpArray<kpSensor> sensors;
  kpArray<kpTaskContext> taskContexts;
  kpArray<kpBitSet> sensorTaskContexts;
  kpArray<kpBodyMoveEvent> bodyMoveEvents;
  kpArray<kpSensorBeginTouchEvent> sensorBeginEvents;
  kpArray<kpContactBeginTouchEvent> contactBeginEvents;
  // End events are double-buffered: new ones go to endEventArrayIndex.
  kpArray<kpSensorEndTouchEvent> sensorEndEvents[2];
  kpArray<kpContactEndTouchEvent> contactEndEvents[2];
  int endEventArrayIndex;
  kpArray<kpContactHitEvent> contactHitEvents;
  kpArray<kpJointEvent> jointEvents;
  kpBitSet debugBodySet;
  kpBitSet debugJointSet;
  kpBitSet debugContactSet;
  kpBitSet debugIslandSet;
  uint64_t stepIndex;
  int splitIslandId;  // -1 when none
  kpVec2 gravity;
  float hitEventThreshold;
  float restitutionThreshold;
  int restitutionIterations;
  bool enableRestitutionPropagation;
  float maxLinearSpeed;
  float contactSpeed;
  float contactHertz;
  float contactDampingRatio;
  float contactRecycleDistance;
  kpFrictionCallback* frictionCallback;
  kpRestitutionCallback* restitutionCallback;
  uint16_t generation;  // survives destruction, then moves on
  kpProfile profile;
  kpCapacity maxCapacity;
  kpPreSolveFcn* preSolveFcn;
  kpPreContinuousFcn* preContinuousFcn;
  void* preSolveContext;
  kpCustomFilterFcn* customFilterFcn;
  void* customFilterContext;
  int workerCount;
  // The work, in nanoseconds of one worker, that a solver stage needs for
  // each worker it is shared among (kpGetStageWorkerCount); a speed choice
  // only. Tests set 0 to share every stage among all workers.
  int stageWorkPerWorker;
  // The workers a step currently shares work with, at most workerCount, as
  // the tuner finds fastest from the timed steps (worker_cap.h). A speed
  // choice only, like stageWorkPerWorker, which at 0 also keeps it whole.
  int workerCap;
  kpWorkerCapTuner capTuner;
  int simdWidth;
  kpEnqueueTaskCallback* enqueueTaskFcn;
  kpFinishTaskCallback* finishTaskFcn;
  void* userTaskContext;
  void* userTreeTask;  // the tree rebuild still running, or null
  kpScheduler* scheduler;
  void* userData;
  kpRecording* recording;
  float inv_h;
  float inv_dt;
  int activeTaskCount;
  int taskCount;
  uint16_t worldId;
  bool enableSleep;
  bool locked;
  bool enableWarmStarting;
  bool enableContinuous;
  bool inUse;
};

// No checks: the record of slot index1 - 1, or of the slot.
kpWorld* kpGetWorldFromId(kpWorldId id);
kpWorld* kpGetWorld(int index);
// Null while the world steps.
kpWorld* kpGetWorldLocked(int index);
// Union of the root boxes of the trees that hold proxies; false when all are empty.
bool kpComputeWorldBounds(kpWorld* world, kpAABB* bounds);

// Runs fn over [0, itemCount) in blocks of at least minRange items claimed by
// up to workerCount tasks, each with at least four blocks to claim (a single
// task runs on the calling thread); returns when all blocks are done. The
// worker index passed to fn is the task's index, below the world's workerCount.
void kpParallelFor(kpWorld* world, kpParallelForFcn* fn, int itemCount, int minRange, void* context);

// The per-worker scratch of the world's workerCount workers.
void kpCreateWorkerContexts(kpWorld* world);
void kpDestroyWorkerContexts(kpWorld* world);

// Frees everything the world holds and its slot; the world has no recording
// left (the public destroyer ends it first).
void kpDestroyWorldInternal(kpWorld* world);
// One whole step; records nothing: the public step records the call and the
// step end around it.
void kpStepWorld(kpWorld* world, float timeStep, int subStepCount);

void kpValidateConnectivity(kpWorld* world);
void kpValidateContacts(kpWorld* world);
