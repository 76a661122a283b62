// The weld joint: holds frame B on frame A, each of its linear and angular
// parts rigid (hertz 0, the joint's constraint softness) or a spring.
#include <cstring>

#include "physics/collision.h"
#include "physics/joints/joint_solver.h"
#include "physics/world/world.h"

kpWeldJointDef kpDefaultWeldJointDef() {
  kpWeldJointDef def;
  // Zeroing the whole struct leaves every hertz at 0, so both the linear and angular parts start
  // rigid.
  memset(static_cast<void*>(&def), 0, sizeof(def));
  def.base = kpDefaultJointDef();
  def.internalValue = kpDefinitionMarker;
  return def;
}

// ---- Operations ----------------------------------------------------------------------------------

// ---- Solver side -------------------------------------------------------------------------------

kpVec2 kpGetWeldJointForce(kpWorld* world, kpJointSim* base) {
  // The accumulated linear impulse from the last step is divided by the step time through inv_h.
  return kpMulSV(world->inv_h, base->weldJoint.linearImpulse);
}

float kpGetWeldJointTorque(kpWorld* world, kpJointSim* base) { return world->inv_h * base->weldJoint.angularImpulse; }

void kpPrepareWeldJoint(kpJointSim* base, kpStepContext* context) {
  kpWeldJoint& joint = base->weldJoint;
  kpJointFrames frames = kpPrepareJointFrames(context->world, base);
  joint.indexA = frames.indexA;
  joint.indexB = frames.indexB;
  joint.frameA = frames.frameA;
  joint.frameB = frames.frameB;
  joint.deltaCenter = frames.deltaCenter;

  // axialMass is 1 / (invIA + invIB), or 0 when neither body can rotate.
  float k = base->invIA + base->invIB;
  joint.axialMass = k > 0.0f ? 1.0f / k : 0.0f;
  // A hertz of exactly 0 selects the joint's rigid constraint softness. Any other value builds a
  // spring from that hertz and its damping ratio.
  joint.linearSpring = joint.linearHertz == 0.0f
                           ? base->constraintSoftness
                           : kpMakeJointSpring(base, context, joint.linearHertz, joint.linearDampingRatio);
  joint.angularSpring = joint.angularHertz == 0.0f
                            ? base->constraintSoftness
                            : kpMakeJointSpring(base, context, joint.angularHertz, joint.angularDampingRatio);

  // When warm starting is off, both accumulated impulses are cleared before this step.
  kpForgetImpulsesUnlessWarmStarting(context, joint.linearImpulse, joint.angularImpulse);
}

void kpWarmStartWeldJoint(kpJointSim* base, kpStepContext* context) {
  const kpWeldJoint& joint = base->weldJoint;
  auto [mA, mB, iA, iB, a, b] = kpReadJointBodies(base, context, joint.indexA, joint.indexB);

  kpVec2 rA = kpRotateVector(a.dq, joint.frameA.p);
  kpVec2 rB = kpRotateVector(b.dq, joint.frameB.p);
  kpVec2 P = joint.linearImpulse;
  // The angular impulse is applied as a pure torque pair on top of the torque of P at each anchor.
  float angular = joint.angularImpulse;

  kpVec2 vA = {a.v.x - mA * P.x, a.v.y - mA * P.y};
  float wA = a.w - ((rA.x * P.y - rA.y * P.x) + angular) * iA;
  kpVec2 vB = {mB * P.x + b.v.x, mB * P.y + b.v.y};
  float wB = ((P.y * rB.x - rB.y * P.x) + angular) * iB + b.w;
  kpWriteJointBodyVelocity(context, joint.indexA, a, vA, wA);
  kpWriteJointBodyVelocity(context, joint.indexB, b, vB, wB);
}

// The angular row is solved first, then the 2D point row on the updated angular velocities. Each
// row keeps its own accumulated impulse.
void kpSolveWeldJoint(kpJointSim* base, kpStepContext* context, bool useBias) {
  kpWeldJoint& joint = base->weldJoint;
  float mA = base->invMassA, mB = base->invMassB;
  float iA = base->invIA, iB = base->invIB;

  kpJointBodyState a = kpReadJointBodyState(context, joint.indexA);
  kpJointBodyState b = kpReadJointBodyState(context, joint.indexB);
  kpVec2 vA = a.v, vB = b.v;
  float wA = a.w, wB = b.w;

  // Angular part first; the linear part sees its result.
  {
    kpRot qA = kpMulRot(a.dq, joint.frameA.q);
    kpRot qB = kpMulRot(b.dq, joint.frameB.q);
    float angle = kpJointRelativeAngle(qA, qB);
    float bias = 0.0f, ms = 1.0f, is = 0.0f;
    // A spring (hertz > 0) keeps its bias even when useBias is false. A rigid part is biased only
    // when useBias is true. The bias drives the relative angle to zero, which lines up the two
    // frames.
    if (useBias || joint.angularHertz > 0.0f) {
      bias = angle * joint.angularSpring.biasRate;
      ms = joint.angularSpring.massScale;
      is = joint.angularSpring.impulseScale;
    }
    float impulse = ((-ms) * joint.axialMass) * ((wB - wA) + bias) - is * joint.angularImpulse;
    joint.angularImpulse = joint.angularImpulse + impulse;
    wA = wA - iA * impulse;
    wB = impulse * iB + wB;
  }

  kpVec2 rA = kpRotateVector(a.dq, joint.frameA.p);
  kpVec2 rB = kpRotateVector(b.dq, joint.frameB.p);
  kpVec2 bias = kpVec2_zero;
  float ms = 1.0f, is = 0.0f;
  // The linear part follows the same rule as the angular part, driving the anchor separation to
  // zero.
  if (useBias || joint.linearHertz > 0.0f) {
    kpVec2 separation = {((b.dp.x - a.dp.x) + (rB.x - rA.x)) + joint.deltaCenter.x,
                         ((b.dp.y - a.dp.y) + (rB.y - rA.y)) + joint.deltaCenter.y};
    bias = {separation.x * joint.linearSpring.biasRate, separation.y * joint.linearSpring.biasRate};
    ms = joint.linearSpring.massScale;
    is = joint.linearSpring.impulseScale;
  }
  // This is the relative anchor velocity plus bias, using wA and wB after the angular impulse.
  kpVec2 bv = {((vB.x - wB * rB.y) - (vA.x - wA * rA.y)) + bias.x, ((wB * rB.x + vB.y) - (wA * rA.x + vA.y)) + bias.y};

  float K11 = ((rA.y * rA.y) * iA + (mA + mB)) + (rB.y * rB.y) * iB;
  float K12 = (((-rA.y) * rA.x) * iA) - ((rB.x * rB.y) * iB);
  float K22 = ((rA.x * rA.x) * iA + (mA + mB)) + (rB.x * rB.x) * iB;
  float det = K11 * K22 - K12 * K12;
  // When det is 0, it stays 0, and only the impulseScale relaxation of the accumulated impulse
  // remains.
  if (det != 0.0f) det = 1.0f / det;

  kpVec2 impulse = {(((K22 * bv.x) - (K12 * bv.y)) * det) * (-ms) - joint.linearImpulse.x * is,
                    (((K11 * bv.y) - (K12 * bv.x)) * det) * (-ms) - is * joint.linearImpulse.y};
  joint.linearImpulse.x = joint.linearImpulse.x + impulse.x;
  joint.linearImpulse.y = joint.linearImpulse.y + impulse.y;

  vA.x = vA.x - mA * impulse.x;
  vA.y = vA.y - mA * impulse.y;
  wA = wA - (rA.x * impulse.y - rA.y * impulse.x) * iA;
  vB.x = mB * impulse.x + vB.x;
  vB.y = vB.y + mB * impulse.y;
  wB = (impulse.y * rB.x - impulse.x * rB.y) * iB + wB;
  kpWriteJointBodyVelocity(context, joint.indexA, a, vA, wA);
  kpWriteJointBodyVelocity(context, joint.indexB, b, vB, wB);
}

void kpDrawWeldJoint(kpDebugDraw* draw, kpJointSim* base, kpTransform transformA, kpTransform transformB,
                     float drawScale) {
  // The box is sized by drawScale and drawn once in each frame, so any misalignment between the
  // frames shows as two boxes that do not overlap.
  kpPolygon box = kpMakeBox(0.25f * drawScale, 0.125f * drawScale);
  kpTransform frameA = kpMulTransforms(transformA, base->localFrameA);
  kpTransform frameB = kpMulTransforms(transformB, base->localFrameB);
  draw->drawPolygonFcn(frameA, box.vertices, 4, 0xFF8C00, draw->context);
  draw->drawPolygonFcn(frameB, box.vertices, 4, 0x008B8B, draw->context);
}
