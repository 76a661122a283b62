// Internal to the engine; not part of physics/kp.h.
// The solve of a step: the stages (prepare, integrate, warm start, solve,
// relax, restitution, store), cut into blocks that any worker may claim, then
// the finalizing of bodies, events, refit and sleep.
//
// Within a stage every block touches different bodies and constraints and
// stages never overlap, so no result depends on the worker count or on which
// worker ran which block. Everything order-dependent after the stages is done
// serially in ascending id or index order.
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

// Each block fills a cache line of its own.
struct alignas(64) kpSolverBlock {
  int startIndex;
  int16_t count;
  uint8_t blockType;
  uint8_t colorIndex;  // 0xFF for blocks outside a colour
  // The last sync number under which the block was claimed.
  std::atomic<int> syncIndex;
};
static_assert(sizeof(kpSolverBlock) == 64);

struct kpSolverStageRecord {
  kpSolverBlock* blocks;
  int type;  // kpSolverStage
  int blockCount;
  uint8_t colorIndex;  // 0xFF for stages outside a colour
  // Spun on by the main worker while others add to it: a line of its own.
  alignas(64) std::atomic<int> completionCount;
};
static_assert(offsetof(kpSolverStageRecord, completionCount) == 64 && sizeof(kpSolverStageRecord) == 128);

// The whole solve of a step with dt > 0: stages, finalizing, events, bullets
// and sleep.
void kpSolve(kpWorld* world, kpStepContext* context);

// Block plans, exposed for tests: the body block size for n awake bodies and
// W workers, and a constraint block size for n records.
int kpGetBodyBlockSize(int bodyCount, int workerCount);
int kpGetConstraintBlockSize(int count, int workerCount);

// Finishes the broad phase's tree rebuild task if one is pending; a second
// call finds nothing to do, so each handle is finished exactly once.
void kpFinishTreeTask(kpWorld* world);
