// The pogo joint: a spring leg along a fixed world direction whose length is
// measured along frame B's y-axis. The spring keeps its own velocity,
// integrated implicitly once per sub-step; the joint impulse drives the
// anchors' relative speed along the direction towards it.
#include <cstring>

#include "physics/world/body.h"
#include "physics/joints/joint_solver.h"
#include "physics/world/world.h"

kpPogoJointDef kpDefaultPogoJointDef() {
  kpPogoJointDef def;
  memset(static_cast<void*>(&def), 0, sizeof(def));
  def.base = kpDefaultJointDef();
  def.internalValue = kpDefinitionMarker;
  return def;
}

float kpPogoJoint_GetCurrentLength(kpJointId jointId) {
  kpJointSim* sim = kpGetJointSimCheckType(jointId, kp_pogoJoint);
  // A wrong joint type or a missing sim returns 0.
  if (sim == nullptr) return 0.0f;
  kpWorld* world = kpGetWorld(jointId.world0);
  kpTransform xfA = kpGetBodyTransform(world, sim->bodyIdA);
  kpTransform xfB = kpGetBodyTransform(world, sim->bodyIdB);
  kpVec2 rA = kpRotateVector(xfA.q, sim->localFrameA.p);
  kpVec2 rB = kpRotateVector(xfB.q, sim->localFrameB.p);
  // Vector from anchor A to anchor B in world space, taken from the current body transforms.
  kpVec2 d = {((xfB.p.x - xfA.p.x) + rB.x) - rA.x, ((xfB.p.y - xfA.p.y) + rB.y) - rA.y};
  kpVec2 yB = kpRotateVector(xfB.q, kpJointYAxis(sim->localFrameB.q));
  // The length is the projection on frame B's world y-axis. d = (0, 2) with yB = (0, 1) gives 2,
  // and the result can be negative.
  return d.x * yB.x + d.y * yB.y;
}

// ---- Solver side -------------------------------------------------------------------------------

kpVec2 kpGetPogoJointForce(kpWorld* world, kpJointSim* base) {
  const kpPogoJoint& joint = base->pogoJoint;
  // The force lies along normal, with magnitude impulse times inv_h.
  return kpMulSV(world->inv_h * joint.impulse, joint.normal);
}

void kpPreparePogoJoint(kpJointSim* base, kpStepContext* context) {
  kpPogoJoint& joint = base->pogoJoint;
  kpJointFrames frames = kpPrepareJointFrames(context->world, base);
  joint.indexA = frames.indexA;
  joint.indexB = frames.indexB;
  joint.frameA = frames.frameA;
  joint.frameB = frames.frameB;
  joint.deltaCenter = frames.deltaCenter;

  float mA = base->invMassA, mB = base->invMassB;
  float iA = base->invIA, iB = base->invIB;
  // crA and crB are the unrotated frame offsets crossed with normal.
  float crA = joint.frameA.p.x * joint.normal.y - joint.frameA.p.y * joint.normal.x;
  float crB = joint.frameB.p.x * joint.normal.y - joint.frameB.p.y * joint.normal.x;
  // k = mA + mB + iA crA² + iB crB² is fixed for the whole step, while the solve uses rotated
  // lever arms.
  float k = ((iA * crA) * crA + (mA + mB)) + crB * (iB * crB);
  joint.axialMass = k > 0.0f ? 1.0f / k : 0.0f;

  // The spring keeps its velocity across steps either way.
  kpForgetImpulsesUnlessWarmStarting(context, joint.impulse);
}

void kpWarmStartPogoJoint(kpJointSim* base, kpStepContext* context) {
  kpPogoJoint& joint = base->pogoJoint;
  // Zero hertz turns the joint off. Clearing the impulse keeps both the warm start and the
  // reported force at zero.
  if (joint.hertz == 0.0f) {
    joint.impulse = 0.0f;
    return;
  }
  auto [mA, mB, iA, iB, a, b] = kpReadJointBodies(base, context, joint.indexA, joint.indexB);

  // The stored impulse is a scalar along normal.
  kpVec2 P = {joint.impulse * joint.normal.x, joint.impulse * joint.normal.y};
  kpVec2 rA = kpRotateVector(a.dq, joint.frameA.p);
  kpVec2 rB = kpRotateVector(b.dq, joint.frameB.p);
  kpVec2 vA = {a.v.x - mA * P.x, a.v.y - mA * P.y};
  float wA = a.w - (rA.x * P.y - rA.y * P.x) * iA;
  kpVec2 vB = {mB * P.x + b.v.x, mB * P.y + b.v.y};
  float wB = (rB.x * P.y - rB.y * P.x) * iB + b.w;
  kpWriteJointBodyVelocity(context, joint.indexA, a, vA, wA);
  kpWriteJointBodyVelocity(context, joint.indexB, b, vB, wB);
}

void kpSolvePogoJoint(kpJointSim* base, kpStepContext* context, bool useBias) {
  kpPogoJoint& joint = base->pogoJoint;
  if (joint.hertz == 0.0f) {
    joint.impulse = 0.0f;
    return;
  }
  float mA = base->invMassA, mB = base->invMassB;
  float iA = base->invIA, iB = base->invIB;
  float h = context->h;
  kpJointBodyState a = kpReadJointBodyState(context, joint.indexA);
  kpJointBodyState b = kpReadJointBodyState(context, joint.indexB);
  kpVec2 vA = a.v, vB = b.v;
  float wA = a.w, wB = b.w;

  kpVec2 rA = kpRotateVector(a.dq, joint.frameA.p);
  kpVec2 rB = kpRotateVector(b.dq, joint.frameB.p);

  // The spring advances once per sub-step, in the biased solve only.
  float target = 0.0f;
  if (useBias) {
    // omega scales with hertz, and w = omega times h is dimensionless.
    float omega = joint.hertz * 6.2831855f;
    float w = omega * h;
    kpVec2 d = {((b.dp.x - a.dp.x) + (rB.x - rA.x)) + joint.deltaCenter.x,
                ((b.dp.y - a.dp.y) + (rB.y - rA.y)) + joint.deltaCenter.y};
    kpVec2 yB = kpJointYAxis(joint.frameB.q);
    // x is the stretch: the current length along frame B's y-axis minus restLength.
    float x = (d.x * yB.x + d.y * yB.y) - joint.restLength;
    // This is an implicit update of a damped spring: v' = (v - omega² h x) / (1 + 2 dampingRatio w
    // + w²).
    joint.velocity =
        (joint.velocity - x * (omega * w)) / (((joint.dampingRatio + joint.dampingRatio) * w + 1.0f) + w * w);
    // When Cdot + target reaches zero, the anchors' relative speed along normal equals the spring
    // velocity. In the unbiased pass target is zero, so that speed is driven to zero.
    target = -joint.velocity;
  }

  float Cdot = ((vB.x - wB * rB.y) - (vA.x - wA * rA.y)) * joint.normal.x +
               ((wB * rB.x + vB.y) - (wA * rA.x + vA.y)) * joint.normal.y;
  float next = joint.impulse - ((Cdot + target) * joint.axialMass);
  // Negative impulse is tension and positive is compression. maxTensionForce 100,
  // maxCompressionForce 200 and h = 0.01 give the range [-1, 2].
  next = kpClampFloat(next, -(joint.maxTensionForce * h), h * joint.maxCompressionForce);
  float dc = next - joint.impulse;
  joint.impulse = next;

  // The impulse change acts along normal at both anchors, with opposite signs.
  kpVec2 P = {dc * joint.normal.x, dc * joint.normal.y};
  vA = {vA.x - mA * P.x, vA.y - mA * P.y};
  wA = wA - (rA.x * P.y - rA.y * P.x) * iA;
  vB = {mB * P.x + vB.x, mB * P.y + vB.y};
  wB = (rB.x * P.y - rB.y * P.x) * iB + wB;
  kpWriteJointBodyVelocity(context, joint.indexA, a, vA, wA);
  kpWriteJointBodyVelocity(context, joint.indexB, b, vB, wB);
}
