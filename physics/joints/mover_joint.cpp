// The mover joint: drives vB - vA towards a target at the bodies' centres,
// with a force limit per world axis; no torque, no position error.
#include <cstring>

#include "physics/joints/joint_solver.h"
#include "physics/world/world.h"

kpMoverJointDef kpDefaultMoverJointDef() {
  kpMoverJointDef def;
  // All fields except base and the marker start at zero.
  memset(static_cast<void*>(&def), 0, sizeof(def));
  def.base = kpDefaultJointDef();
  def.internalValue = kpDefinitionMarker;
  return def;
}

// ---- Solver side -------------------------------------------------------------------------------

kpVec2 kpGetMoverJointForce(kpWorld* world, kpJointSim* base) {
  // The force is the accumulated impulse times inv_h.
  return kpMulSV(world->inv_h, base->moverJoint.linearImpulse);
}

void kpPrepareMoverJoint(kpJointSim* base, kpStepContext* context) {
  kpMoverJoint& joint = base->moverJoint;
  kpPrepareJointBodies(context->world, base, &joint.indexA, &joint.indexB);
  // The mover ignores rotation.
  base->invIA = 0.0f;
  base->invIB = 0.0f;
  float m = base->invMassA + base->invMassB;
  // With both inverse masses zero, the mass is zero and the joint applies no impulse.
  joint.linearMass = m > 0.0f ? 1.0f / m : 0.0f;
  kpForgetImpulsesUnlessWarmStarting(context, joint.linearImpulse);
}

void kpWarmStartMoverJoint(kpJointSim* base, kpStepContext* context) {
  const kpMoverJoint& joint = base->moverJoint;
  auto [mA, mB, iA, iB, a, b] = kpReadJointBodies(base, context, joint.indexA, joint.indexB);
  kpVec2 P = joint.linearImpulse;
  kpVec2 vA = {a.v.x - P.x * mA, a.v.y - P.y * mA};
  kpVec2 vB = {P.x * mB + b.v.x, P.y * mB + b.v.y};
  // Angular velocities are written back unchanged.
  kpWriteJointBodyVelocity(context, joint.indexA, a, vA, a.w);
  kpWriteJointBodyVelocity(context, joint.indexB, b, vB, b.w);
}

void kpSolveMoverJoint(kpJointSim* base, kpStepContext* context) {
  kpMoverJoint& joint = base->moverJoint;
  float mA = base->invMassA, mB = base->invMassB;
  float h = context->h;
  kpJointBodyState a = kpReadJointBodyState(context, joint.indexA);
  kpJointBodyState b = kpReadJointBodyState(context, joint.indexB);
  kpVec2 vA = a.v, vB = b.v;

  // With both limits at zero the joint does nothing and its stored impulse is cleared, so the
  // reported force is zero.
  if (joint.maxVelocityForce.x > 0.0f || joint.maxVelocityForce.y > 0.0f) {
    // An axis whose limit is 0 gets the interval [0, 0] and keeps no impulse.
    kpVec2 old = joint.linearImpulse;
    float maxX = joint.maxVelocityForce.x * h;
    float maxY = joint.maxVelocityForce.y * h;
    // Without rotation the effective mass is the same scalar on both axes. A linearMass of 0.5, a
    // relative x speed of 2 and a target of 0 lower the x impulse by 1 before clamping.
    kpVec2 next = {old.x - ((vB.x - vA.x) - joint.linearVelocity.x) * joint.linearMass,
                   old.y - ((vB.y - vA.y) - joint.linearVelocity.y) * joint.linearMass};
    // Each axis is clamped on its own, so the limit is a box, not a circle.
    next = {kpClampFloat(next.x, -maxX, maxX), kpClampFloat(next.y, -maxY, maxY)};
    joint.linearImpulse = next;
    kpVec2 d = kpSub(next, old);
    // B gains, and A loses, the impulse change scaled by its inverse mass.
    vB = {mB * d.x + vB.x, mB * d.y + vB.y};
    vA = {vA.x - d.x * mA, vA.y - d.y * mA};
  } else {
    joint.linearImpulse = kpVec2_zero;
  }

  kpWriteJointBodyVelocity(context, joint.indexA, a, vA, a.w);
  kpWriteJointBodyVelocity(context, joint.indexB, b, vB, b.w);
}
