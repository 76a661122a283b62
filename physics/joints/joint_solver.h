// Internal to the engine; not part of physics/kp.h.
// The joints' side of the solver: constraint softness before each step,
// prepare, warm start and solve dispatched by kind (per graph colour on the
// workers, the overflow colour on one thread), the thresholds that flag joint
// events, and the debug drawing of a joint.
#pragma once

#include "physics/joints/joint.h"
#include "physics/solver/solver_context.h"
#include "physics/types.h"

struct kpWorld;
struct kpStepContext;
struct kpSolverBlock;
struct kpBodyState;

// One entry of the step context's `colorJointRanges`: an active colour's
// joints as a slice of the step's flat joint list. The list ends with a
// closing entry {total, 0, null}.
struct kpJointColorRange {
  int start;  // flat index of the colour's first joint
  int count;
  kpJointSim* sims;  // the colour's joint array
};

// ---- Shared bodies ------------------------------------------------------------------------------
//
// Each pass sweeps the joints once, warm started from the impulses of the
// sub-step before. That converges while no body carries much of the effective
// mass of several joints at once. A light body holding many joints at long
// levers (a hub with spokes) breaks it: every joint's position correction
// moves the hub for all the others, and the sweep overshoots further at every
// sub-step until the bodies fly apart. The joints of such a body get their
// constraint and their springs no stiffer than the usual cap shared out over
// the body's load.

// Before the stages: sums each awake body's shares of its joints' effective
// masses into context->jointLoads, left null when no body is overloaded.
// Takes arena memory, released by kpFinishJointLoads.
void kpPrepareJointLoads(kpStepContext* context);
void kpFinishJointLoads(kpStepContext* context);
// soft(hertz, dampingRatio, h) for a spring of the joint, its stiffness
// limited like the joint's own constraint when a body of it is overloaded.
kpSoftness kpMakeJointSpring(const kpJointSim* joint, const kpStepContext* context, float hertz, float dampingRatio);

// ---- One joint --------------------------------------------------------------------------------

// Writes the constraint softness, then runs the kind's prepare.
void kpPrepareJoint(kpJointSim* joint, kpStepContext* context);
void kpWarmStartJoint(kpJointSim* joint, kpStepContext* context);
void kpSolveJoint(kpJointSim* joint, kpStepContext* context, bool useBias);

// ---- Solver stage work ------------------------------------------------------------------------

// A block of the flat list of the active colours' joints.
void kpPrepareJointsTask(const kpSolverBlock* block, kpStepContext* context);
// A block of one colour's joints.
void kpWarmStartJointsTask(const kpSolverBlock* block, kpStepContext* context);
// With bias, flags in worker `workerIndex`'s jointEventBitSet the joints whose
// reaction reaches a threshold.
void kpSolveJointsTask(const kpSolverBlock* block, kpStepContext* context, bool useBias, int workerIndex);
// The same over index ranges, for callers that hold no block record.
void kpPrepareJointRange(kpStepContext* context, int startIndex, int count);
void kpWarmStartJointRange(kpStepContext* context, int colorIndex, int startIndex, int count);
void kpSolveJointRange(kpStepContext* context, int colorIndex, int startIndex, int count, bool useBias,
                       int workerIndex);

// The overflow colour's joints, on the calling thread; they never raise events.
void kpPrepareJoints_Overflow(kpStepContext* context);
void kpWarmStartJoints_Overflow(kpStepContext* context);
void kpSolveJoints_Overflow(kpStepContext* context, bool useBias);

// Reaction magnitudes tested against the thresholds.
void kpGetJointReaction(const kpJointSim* joint, float inv_h, float* force, float* torque);

// Debug drawing of one joint (nothing when a body is disabled).
void kpDrawJoint(kpDebugDraw* draw, kpWorld* world, kpJoint* joint);

// ---- Shared by the kinds -------------------------------------------------------------------

// A joint's view of one body for a step: the awake state, or a still dummy
// for a body outside the awake set.
struct kpJointBodyState {
  kpVec2 v;
  float w;
  uint32_t flags;
  kpVec2 dp;
  kpRot dq;
};

// The state at `index` of the awake set, or the dummy when index is -1.
kpJointBodyState kpReadJointBodyState(const kpStepContext* context, int index);
// Writes the velocities back, only for a dynamic body.
void kpWriteJointBodyVelocity(kpStepContext* context, int index, const kpJointBodyState& state, kpVec2 v, float w);

// ---- The warm-start prelude, the same for every kind ----

// With warm starting off, each step starts the joint's accumulated impulses
// from zero; with it on, they carry over from the step before. Called at the
// end of a kind's prepare with every impulse the kind accumulates.
template <typename... Impulses>
inline void kpForgetImpulsesUnlessWarmStarting(const kpStepContext* context, Impulses&... impulses) {
  if (!context->enableWarmStarting) ((impulses = Impulses{}), ...);
}

// What a kind's warm start reads first: both bodies' inverse masses and
// inertias as prepared, and their states at this sub-step.
struct kpJointBodies {
  float mA, mB;
  float iA, iB;
  kpJointBodyState a, b;
};
inline kpJointBodies kpReadJointBodies(const kpJointSim* joint, const kpStepContext* context, int indexA, int indexB) {
  return {joint->invMassA,
          joint->invMassB,
          joint->invIA,
          joint->invIB,
          kpReadJointBodyState(context, indexA),
          kpReadJointBodyState(context, indexB)};
}

// The joint frames of a step: position relative to the centre of mass and both
// in world axes.
struct kpJointFrames {
  int indexA;
  int indexB;
  kpTransform frameA;
  kpTransform frameB;
  kpVec2 deltaCenter;
};

// Looks up both bodies, writes the solver record's inverse masses and
// inertias, and returns the awake indices, frames and centre offset.
kpJointFrames kpPrepareJointFrames(kpWorld* world, kpJointSim* joint);
// Only the awake indices and inverse masses and inertias.
void kpPrepareJointBodies(kpWorld* world, kpJointSim* joint, int* indexA, int* indexB);

// x-axis and y-axis of a rotation as the joints compute them (the zero
// products are kept: they decide the sign of a zero component).
inline kpVec2 kpJointXAxis(kpRot q) { return {q.c - q.s * 0.0f, q.c * 0.0f + q.s}; }
inline kpVec2 kpJointYAxis(kpRot q) { return {q.c * 0.0f - q.s, q.s * 0.0f + q.c}; }
// Angle of rotation qB relative to qA.
inline float kpJointRelativeAngle(kpRot qA, kpRot qB) {
  return kpAtan2(qB.s * qA.c - qB.c * qA.s, qB.c * qA.c + qB.s * qA.s);
}

// How prismatic and wheel joints, which both slide along frame A's x-axis,
// differ in their picture.
struct kpSlidingJointLook {
  bool enableLimit;
  float lowerTranslation;
  float upperTranslation;
  bool showTarget;  // a point at targetTranslation along the axis
  float targetTranslation;
  uint32_t linkColor;     // the segment from frame A's origin to frame B's
  uint32_t originBColor;  // the point at frame B's origin
  float tickScale;        // half a limit tick, in units of the joint's draw scale
};
// In call order: the link, the axis between the limits with a tick across
// each (lower green, upper red) or one unit to either side of frame A's
// origin without them, the target, then both frames' origins.
void kpDrawSlidingJoint(kpDebugDraw* draw, const kpJointSim* base, kpTransform transformA, kpTransform transformB,
                        float drawScale, const kpSlidingJointLook& look);

// ---- Kinds ------------------------------------------------------------------------------------

void kpPrepareDistanceJoint(kpJointSim* base, kpStepContext* context);
void kpWarmStartDistanceJoint(kpJointSim* base, kpStepContext* context);
void kpSolveDistanceJoint(kpJointSim* base, kpStepContext* context, bool useBias);
kpVec2 kpGetDistanceJointForce(kpWorld* world, kpJointSim* base);
void kpDrawDistanceJoint(kpDebugDraw* draw, kpJointSim* base, kpTransform transformA, kpTransform transformB);

void kpPrepareMotorJoint(kpJointSim* base, kpStepContext* context);
void kpWarmStartMotorJoint(kpJointSim* base, kpStepContext* context);
void kpSolveMotorJoint(kpJointSim* base, kpStepContext* context);
kpVec2 kpGetMotorJointForce(kpWorld* world, kpJointSim* base);
float kpGetMotorJointTorque(kpWorld* world, kpJointSim* base);

void kpPrepareMoverJoint(kpJointSim* base, kpStepContext* context);
void kpWarmStartMoverJoint(kpJointSim* base, kpStepContext* context);
void kpSolveMoverJoint(kpJointSim* base, kpStepContext* context);
kpVec2 kpGetMoverJointForce(kpWorld* world, kpJointSim* base);

void kpPreparePogoJoint(kpJointSim* base, kpStepContext* context);
void kpWarmStartPogoJoint(kpJointSim* base, kpStepContext* context);
void kpSolvePogoJoint(kpJointSim* base, kpStepContext* context, bool useBias);
kpVec2 kpGetPogoJointForce(kpWorld* world, kpJointSim* base);

void kpPreparePrismaticJoint(kpJointSim* base, kpStepContext* context);
void kpWarmStartPrismaticJoint(kpJointSim* base, kpStepContext* context);
void kpSolvePrismaticJoint(kpJointSim* base, kpStepContext* context, bool useBias);
kpVec2 kpGetPrismaticJointForce(kpWorld* world, kpJointSim* base);
float kpGetPrismaticJointTorque(kpWorld* world, kpJointSim* base);
void kpDrawPrismaticJoint(kpDebugDraw* draw, kpJointSim* base, kpTransform transformA, kpTransform transformB,
                          float drawScale);

void kpPrepareRevoluteJoint(kpJointSim* base, kpStepContext* context);
void kpWarmStartRevoluteJoint(kpJointSim* base, kpStepContext* context);
void kpSolveRevoluteJoint(kpJointSim* base, kpStepContext* context, bool useBias);
kpVec2 kpGetRevoluteJointForce(kpWorld* world, kpJointSim* base);
float kpGetRevoluteJointTorque(kpWorld* world, kpJointSim* base);
void kpDrawRevoluteJoint(kpDebugDraw* draw, kpJointSim* base, kpTransform transformA, kpTransform transformB,
                         float drawScale);
// The spring's angle error clamped to +-1e6 and wrapped into about [-pi, pi].
float kpRevoluteSpringError(float err);
// The joint angle from the bodies' current transforms.
float kpGetRevoluteJointAngle(kpWorld* world, const kpJointSim* base);

void kpPrepareWeldJoint(kpJointSim* base, kpStepContext* context);
void kpWarmStartWeldJoint(kpJointSim* base, kpStepContext* context);
void kpSolveWeldJoint(kpJointSim* base, kpStepContext* context, bool useBias);
kpVec2 kpGetWeldJointForce(kpWorld* world, kpJointSim* base);
float kpGetWeldJointTorque(kpWorld* world, kpJointSim* base);
void kpDrawWeldJoint(kpDebugDraw* draw, kpJointSim* base, kpTransform transformA, kpTransform transformB,
                     float drawScale);

void kpPrepareWheelJoint(kpJointSim* base, kpStepContext* context);
void kpWarmStartWheelJoint(kpJointSim* base, kpStepContext* context);
void kpSolveWheelJoint(kpJointSim* base, kpStepContext* context, bool useBias);
kpVec2 kpGetWheelJointForce(kpWorld* world, kpJointSim* base);
float kpGetWheelJointTorque(kpWorld* world, kpJointSim* base);
void kpDrawWheelJoint(kpDebugDraw* draw, kpJointSim* base, kpTransform transformA, kpTransform transformB,
                      float drawScale);
