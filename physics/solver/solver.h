// Internal to the engine; not part of physics/kp.h.
// The solve of a step: the stages (prepare, integrate, warm start, solve,
// relax, restitution, store), cut into blocks that any worker may claim, then
// the finalizing of bodies, events, refit and sleep.
//
// Within a stage every block touches different bodies and constraints and
// stages never overlap, so no result depends on the worker count or on which
// worker ran which block. Everything order-dependent after the stages is done
// serially in ascending id or index order.
//
// solver.cpp plans and sets up the solve (kpSolve reads as its table of
// contents); stage_table.h places the stages among the stage records,
// stage_execution.h runs them on the workers, integrators.h moves the bodies
// within a sub-step, and finalize.h finishes the bodies, events and sleep.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "physics/solver/solver_context.h"

struct kpWorld;

enum kpSolverStage : int {
  kp_stagePrepareJoints = 0,
  kp_stagePrepareContacts = 1,
  kp_stageIntegrateVelocities = 2,
  kp_stageWarmStart = 3,
  kp_stageSolve = 4,
  kp_stageIntegratePositions = 5,
  kp_stageRelax = 6,
  kp_stageRestitution = 7,
  kp_stageStoreImpulses = 8,
};

enum kpSolverBlockType : uint8_t {
  kp_bodyBlock = 0,
  kp_jointBlock = 1,
  kp_contactBlock = 2,
  kp_graphJointBlock = 3,
  kp_graphContactBlock = 4,
};

// Each block fills a cache line of its own. Blocks are written only while
// the stages are set up; workers claim them through the stage cursors.
struct alignas(64) kpSolverBlock {
  int startIndex;
  int16_t count;
  uint8_t blockType;
  uint8_t colorIndex;  // 0xFF for blocks outside a colour
};
static_assert(sizeof(kpSolverBlock) == 64);

struct kpSolverStageRecord {
  kpSolverBlock* blocks;
  int type;  // kpSolverStage
  int blockCount;
  uint8_t colorIndex;  // 0xFF for stages outside a colour
  // Workers 0 .. workerCount - 1 take part; a stage too small to pay for
  // waking others has the main worker alone. Never changes a result: any
  // worker may run any block.
  int workerCount;
};
static_assert(sizeof(kpSolverStageRecord) == 24);

// The whole solve of a step with dt > 0: stages, finalizing, events, bullets
// and sleep.
void kpSolve(kpWorld* world, kpStepContext* context);

// The items a stage works on, and how many workers it is shared among: one
// per workPerWorker nanoseconds of its estimated work, at most one per block
// and the world's worker count, at least the main worker. A worker that joins
// a stage costs a cache line round trip to learn of it and another to report
// its blocks done, so its share must be worth that several times over.
#define KP_STAGE_WORK_PER_WORKER 2000
struct kpStageItems {
  int bodies;
  int joints;
  int contacts;
};
int kpGetStageWorkerCount(int stageType, kpStageItems items, int blockCount, int workerCount, int workPerWorker);

// Block plans, exposed for tests: the body block size for n awake bodies and
// W workers, and a constraint block size for n records.
int kpGetBodyBlockSize(int bodyCount, int workerCount);
int kpGetConstraintBlockSize(int count, int workerCount);
