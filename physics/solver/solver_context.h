// Internal to the engine; not part of physics/kp.h.
// The step context handed to every phase of one world step, and the
// soft-constraint rule shared by contacts, joints and springs.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "physics/core/task.h"

struct kpWorld;
struct kpGraphColor;
struct kpBodyState;
struct kpBodySim;
struct kpContactSim;
struct kpSolverStageRecord;

// The three coefficients of a soft constraint.
typedef struct kpSoftness {
  float biasRate;
  float massScale;
  float impulseScale;
} kpSoftness;
static_assert(sizeof(kpSoftness) == 12);

// soft(hertz, zeta, h), each operation rounded to single precision in this order.
inline kpSoftness kpMakeSoft(float hertz, float zeta, float h) {
  if (hertz == 0.0f) return {0.0f, 0.0f, 0.0f};
  float omega = hertz * 6.2831855f;
  float a1 = (zeta + zeta) + omega * h;
  float a2 = (omega * h) * a1;
  float a3 = 1.0f / (a2 + 1.0f);
  return {omega / a1, a2 * a3, a3};
}

// The blocks of one chunk of a shared solver stage not yet claimed, [front,
// back), stamped with the stage's publication number: stamp (40 bits),
// front (12), back (12). A line of its own, so that the worker owning the
// chunk claims in its own cache.
struct alignas(64) kpStageCursor {
  std::atomic<uint64_t> bits;
};

// The blocks worker w has run of the shared stage running now, stamped with
// the stage's publication number: stamp (40 bits), count (24). Each worker
// reports on a line of its own, so reports never queue behind each other on
// one line; the main worker reads them all, which costs one overlapped round
// trip rather than one round trip per reporting worker.
struct alignas(64) kpStageReport {
  std::atomic<uint64_t> bits;
};

// What integrating one awake body's velocity adds and keeps at each
// sub-step. None of it changes within a step, so the first sub-step works
// it out from the body's sim and the others read it back: the same values,
// from a record a third the size. Laid out as a state's (vx, vy, w) so a
// sub-step updates the three in one vector multiply and add.
struct kpVelocityTerms {
  // (invMass h) force + gravity factor * g, then (invInertia h) torque; the
  // fourth float stays 0.
  float added[4];
  // 1 / (1 + h linearDamping) twice, then 1 / (1 + h angularDamping); the
  // fourth float stays 0.
  float kept[4];
};

// One entry of the narrow phase's contact range list: the solver records of
// one graph colour or of the awake set, addressed as a concatenation.
struct kpContactRange {
  int start;
  kpContactSim* sims;
};

// Lives on the stepping thread's stack for one step, value-initialised (it
// holds atomics, so it is never cleared with memset). Only the atomic members
// change while workers run; syncBits and mainClaimed each sit on a cache line
// of their own (the record's 64-byte alignment pads the tail).
struct kpStepContext {
  float dt;
  float inv_dt;
  float h;
  float inv_h;  // subStepCount * inv_dt, not 1 / h
  int subStepCount;
  kpSoftness contactSoftness;
  kpSoftness staticSoftness;
  float restitutionThreshold;
  float maxLinearSpeed;
  kpWorld* world;
  kpGraphColor* graph;
  kpBodyState* states;
  kpBodySim* sims;
  int* bulletBodies;
  std::atomic<int> bulletBodyCount;
  std::atomic<int> enableRestitution;
  kpContactRange* contacts;
  void* wideConstraints;
  void* colorContactRanges;
  int wideConstraintCount;
  void* colorJointRanges;
  int activeColorCount;
  int workerCount;
  kpSolverStageRecord* stages;
  int stageCount;
  bool enableWarmStarting;
  // Finalizing runs on more than one thread, so marking the trees' moved
  // paths takes atomics.
  bool sharedFinalize;
  // Per awake body, filled by the first sub-step's velocity integration.
  kpVelocityTerms* velocityTerms;
  // The sub-step running now, set by the main worker before it publishes.
  int subStep;
  // Per awake body, the shares of its joints' effective masses it carries;
  // null when no body carries enough to matter (joint_solver.h).
  float* jointLoads;
  // Stages the main worker has shared so far in this step (main worker only).
  // A step publishes fewer than 2^40 stages for any sub-step and restitution
  // counts, so the number never wraps in syncBits or a stage cursor.
  uint64_t publicationCount;
  // The stage published last, its publication number above its index (low
  // 8 bits); all ones once the stages are done.
  alignas(64) std::atomic<uint64_t> syncBits;
  // Secondary workers at or past this index may leave: no stage still to
  // come takes them. Written by the main worker beside syncBits.
  std::atomic<int> workerLimit;
  alignas(64) std::atomic<int> mainClaimed;
  // Chunk c of the shared stage running now: its unclaimed blocks.
  kpStageCursor stageCursors[KP_MAX_WORKERS];
  // Secondary worker w's report on the shared stage running now.
  kpStageReport stageReports[KP_MAX_WORKERS];
};
static_assert(offsetof(kpStepContext, syncBits) % 64 == 0);
static_assert(offsetof(kpStepContext, mainClaimed) - offsetof(kpStepContext, syncBits) == 64);
static_assert(offsetof(kpStepContext, stageCursors) - offsetof(kpStepContext, mainClaimed) == 64);

// Fills the fields the step owns: timing, softness and the world's settings.
// A time step that is not above 0 zeroes inv_dt, h and inv_h.
void kpPrepareStepContext(kpStepContext* context, kpWorld* world, float timeStep, int subStepCount);
