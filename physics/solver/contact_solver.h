// Internal to the engine; not part of physics/kp.h.
// The contact solver. Contacts of the overflow colour may share dynamic
// bodies, so they are solved one after another in array order; contacts of
// colours 0..22 never share a dynamic body and are solved 4 or 8 at a time in
// wide records, one contact per lane. Both use the same contact model: soft
// normal impulses in the solve stage, then rigid normal impulses, rolling
// resistance and friction as one block in the relax stage, and a separate
// restitution pass.
//
// The 4-lane and 8-lane kernels give the same bits for every lane: each lane
// performs the same operations in the same order, and every decision the
// kernels make is taken per lane, never per record.
#pragma once

#include <cstdint>

#include "physics/math_functions.h"
#include "physics/solver/solver_context.h"

struct kpSolverBlock;

// ---- Overflow colour ------------------------------------------------------------------

struct kpContactConstraintPoint {
  kpVec2 anchorA;  // from A's centre of mass, world axes
  kpVec2 anchorB;
  float baseSeparation;
  float relativeVelocity;
  float normalImpulse;
  float tangentImpulse;
  float totalNormalImpulse;
  float restitutionImpulse;
  float normalMass;
  float tangentMass;
};

struct kpContactConstraint {
  int indexA;  // awake state index + 1; 0 for a body without a state
  int indexB;
  kpContactConstraintPoint points[2];
  kpVec2 normal;
  float invMassA, invMassB;
  float invIA, invIB;
  float friction;
  float restitution;
  float tangentSpeed;
  float rollingResistance;
  float rollingMass;
  float rollingImpulse;
  kpSoftness softness;
  int pointCount;
};

// Each handles the whole overflow colour on the solver's main thread.
void kpPrepareContacts_Overflow(kpStepContext* context);
void kpWarmStartContacts_Overflow(kpStepContext* context);
// The solve stage: soft normal impulses only.
void kpPushContacts_Overflow(kpStepContext* context);
// The relax stage: rigid normal impulses, rolling resistance and friction.
void kpSolveContacts_Overflow(kpStepContext* context);
void kpApplyRestitution_Overflow(kpStepContext* context);
// Writes impulses back to the manifolds and flags hit events in worker 0.
void kpStoreImpulses_Overflow(kpStepContext* context);

// ---- Wide records ---------------------------------------------------------------------

// 37 fields, each an array of W lanes.
#define KP_WIDE_CONTACT_FIELD_COUNT 37

// One entry per active colour, then a closing entry {total wide records, 0, null}.
struct kpColorContactRange {
  int firstWide;
  int contactCount;
  struct kpContactSim* sims;
};

// Bytes of one wide record: 1184 for width 8, else 592.
int kpGetWideContactConstraintByteCount(int width);
int kpGetWideContactConstraintByteCountW4();
int kpGetWideContactConstraintByteCountW8();

// Prepare and store blocks count records over all colours; the other stages
// count within the block's colour. Each picks the 8-lane kernel when the
// world's SIMD width is 8, else the 4-lane one.
void kpPrepareContacts_Wide(const kpSolverBlock* block, kpStepContext* context);
void kpWarmStartContacts_Wide(const kpSolverBlock* block, kpStepContext* context);
void kpPushContacts_Wide(const kpSolverBlock* block, kpStepContext* context);
void kpSolveContacts_Wide(const kpSolverBlock* block, kpStepContext* context);
void kpApplyRestitution_Wide(const kpSolverBlock* block, kpStepContext* context);
void kpStoreImpulses_Wide(const kpSolverBlock* block, kpStepContext* context, int workerIndex);

void kpPrepareContacts_WideW4(const kpSolverBlock* block, kpStepContext* context);
void kpWarmStartContacts_WideW4(const kpSolverBlock* block, kpStepContext* context);
void kpPushContacts_WideW4(const kpSolverBlock* block, kpStepContext* context);
void kpSolveContacts_WideW4(const kpSolverBlock* block, kpStepContext* context);
void kpApplyRestitution_WideW4(const kpSolverBlock* block, kpStepContext* context);
void kpStoreImpulses_WideW4(const kpSolverBlock* block, kpStepContext* context, int workerIndex);

// Compiled for AVX2 only; callers reach them through the dispatch above, which
// the world's SIMD width allows only on processors that have AVX2.
void kpPrepareContacts_WideW8(const kpSolverBlock* block, kpStepContext* context);
void kpWarmStartContacts_WideW8(const kpSolverBlock* block, kpStepContext* context);
void kpPushContacts_WideW8(const kpSolverBlock* block, kpStepContext* context);
void kpSolveContacts_WideW8(const kpSolverBlock* block, kpStepContext* context);
void kpApplyRestitution_WideW8(const kpSolverBlock* block, kpStepContext* context);
void kpStoreImpulses_WideW8(const kpSolverBlock* block, kpStepContext* context, int workerIndex);
