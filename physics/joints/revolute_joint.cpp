// The revolute joint: a hinge at the common origin of the two joint frames,
// with an optional rotational spring, motor and angle limits.
#include <cstdio>
#include <cstring>

#include "physics/world/body.h"
#include "physics/joints/joint_solver.h"
#include "physics/world/world.h"

namespace {

kpRevoluteJoint* Kind(kpJointId jointId) {
  kpJointSim* sim = kpGetJointSimCheckType(jointId, kp_revoluteJoint);
  return sim == nullptr ? nullptr : &sim->revoluteJoint;
}

constexpr float kPi = 3.1415927f;

}  // namespace

kpRevoluteJointDef kpDefaultRevoluteJointDef() {
  kpRevoluteJointDef def;
  memset(static_cast<void*>(&def), 0, sizeof(def));
  def.base = kpDefaultJointDef();
  def.internalValue = kpDefinitionMarker;
  return def;
}

// ---- Operations ----------------------------------------------------------------------------------

float kpRevoluteJoint_GetCurrentAngle(kpJointId jointId) {
  // An id that does not resolve to a revolute joint yields 0. Otherwise the angle is measured from
  // the bodies' current transforms combined with each local frame, not from the solver's sub-step
  // state.
  kpJointSim* sim = kpGetJointSimCheckType(jointId, kp_revoluteJoint);
  if (sim == nullptr) return 0.0f;
  return kpGetRevoluteJointAngle(kpGetWorld(jointId.world0), sim);
}

// The result is body B's angular velocity minus body A's. For example, wA = 1 and wB = 3 give 2.
float kpRevoluteJoint_GetCurrentSpeed(kpJointId jointId) {
  kpJointSim* sim = kpGetJointSimCheckType(jointId, kp_revoluteJoint);
  if (sim == nullptr) return 0.0f;
  kpWorld* world = kpGetWorld(jointId.world0);
  const kpBodyState* stateA = kpGetBodyState(world, world->bodies.data + sim->bodyIdA);
  const kpBodyState* stateB = kpGetBodyState(world, world->bodies.data + sim->bodyIdB);
  // When kpGetBodyState returns null for a body, that body counts as not rotating.
  float wA = stateA == nullptr ? 0.0f : stateA->angularVelocity;
  float wB = stateB == nullptr ? 0.0f : stateB->angularVelocity;
  return wB - wA;
}

// The stored motor impulse is turned into a torque by multiplying by the world's inv_h. For
// example, an impulse of 0.05 at inv_h 60 gives 3.
float kpRevoluteJoint_GetCurrentMotorTorque(kpJointId jointId) {
  kpRevoluteJoint* joint = Kind(jointId);
  if (joint == nullptr) return 0.0f;
  return kpGetWorld(jointId.world0)->inv_h * joint->motorImpulse;
}

// ---- Solver side -------------------------------------------------------------------------------

float kpRevoluteSpringError(float err) {
  // The clamp keeps d / turn near at most ±159155, far below 2^51, which the rounding trick below
  // needs to work.
  err = kpClampFloat(err, -1000000.0f, 1000000.0f);
  // Rounds to the nearest whole turn in binary64: adding and taking away
  // 1.5 * 2^52 leaves the nearest integer (ties to even).
  const double turn = 6.2831854820251465;
  const double magic = 6755399441055744.0;
  double d = double(err);
  // Example: err = 7 gives 7 / 6.2832 ≈ 1.114, so n = 1 and the result is ≈ 0.717. err = -4 gives
  // n = -1 and a result of ≈ 2.283. Results lie within about half a turn of zero.
  double n = ((d / turn) + magic) - magic;
  return float(d - n * turn);
}

// Each body's world rotation is combined with its local frame rotation. The joint angle is then
// the relative angle from frame A to frame B.
float kpGetRevoluteJointAngle(kpWorld* world, const kpJointSim* base) {
  kpTransform xfA = kpGetBodyTransform(world, base->bodyIdA);
  kpTransform xfB = kpGetBodyTransform(world, base->bodyIdB);
  kpRot qA = kpMulRot(xfA.q, base->localFrameA.q);
  kpRot qB = kpMulRot(xfB.q, base->localFrameB.q);
  return kpJointRelativeAngle(qA, qB);
}

kpVec2 kpGetRevoluteJointForce(kpWorld* world, kpJointSim* base) {
  return kpMulSV(world->inv_h, base->revoluteJoint.linearImpulse);
}

// The upper-limit impulse is stored as a non-negative magnitude that acts against the joint angle,
// so it is subtracted. The sum is turned into a torque by inv_h.
float kpGetRevoluteJointTorque(kpWorld* world, kpJointSim* base) {
  const kpRevoluteJoint& joint = base->revoluteJoint;
  return ((joint.motorImpulse + joint.lowerImpulse) - joint.upperImpulse) * world->inv_h;
}

// Each joint's solver data is set up once per step, before it is warm started and solved.
// axialMass is 1 / (invIA + invIB), or 0 when neither body can rotate. For example, 0.5 + 1.5 = 2
// gives 0.5.
void kpPrepareRevoluteJoint(kpJointSim* base, kpStepContext* context) {
  kpRevoluteJoint& joint = base->revoluteJoint;
  kpJointFrames frames = kpPrepareJointFrames(context->world, base);
  joint.indexA = frames.indexA;
  joint.indexB = frames.indexB;
  joint.frameA = frames.frameA;
  joint.frameB = frames.frameB;
  joint.deltaCenter = frames.deltaCenter;

  float k = base->invIA + base->invIB;
  joint.axialMass = k > 0.0f ? 1.0f / k : 0.0f;
  joint.springSoftness = kpMakeJointSpring(base, context, joint.hertz, joint.dampingRatio);

  // When warm starting is off, the accumulated impulses are dropped so that the last step's totals
  // are not reapplied.
  kpForgetImpulsesUnlessWarmStarting(context, joint.linearImpulse, joint.springImpulse, joint.motorImpulse,
                                     joint.lowerImpulse, joint.upperImpulse);
}

// The last step's accumulated impulses are reapplied. The linear impulse P acts at the anchors,
// and the spring, motor and limit impulses act together as one torque pair.
void kpWarmStartRevoluteJoint(kpJointSim* base, kpStepContext* context) {
  const kpRevoluteJoint& joint = base->revoluteJoint;
  auto [mA, mB, iA, iB, a, b] = kpReadJointBodies(base, context, joint.indexA, joint.indexB);

  // The anchor arms are rotated only by the rotation gained so far this step (dq), because frameA
  // and frameB already include the rotation at the start of the step.
  kpVec2 rA = kpRotateVector(a.dq, joint.frameA.p);
  kpVec2 rB = kpRotateVector(b.dq, joint.frameB.p);
  float axial = ((joint.springImpulse + joint.motorImpulse) + joint.lowerImpulse) - joint.upperImpulse;
  kpVec2 P = joint.linearImpulse;

  // Body A receives -P and body B receives +P. The cross product r × P adds the torque of P about
  // each body's center to the shared axial impulse.
  kpVec2 vA = {a.v.x - mA * P.x, a.v.y - mA * P.y};
  float wA = a.w - iA * ((rA.x * P.y - rA.y * P.x) + axial);
  kpVec2 vB = {mB * P.x + b.v.x, mB * P.y + b.v.y};
  float wB = iB * ((rB.x * P.y - rB.y * P.x) + axial) + b.w;
  kpWriteJointBodyVelocity(context, joint.indexA, a, vA, wA);
  kpWriteJointBodyVelocity(context, joint.indexB, b, vB, wB);
}

// The angular rows are solved in a fixed order: spring, motor, lower limit, upper limit. Each row
// updates wRel so that the next row sees its effect. The point constraint is solved last, on the
// velocity that results. When useBias is false, a limit that is already passed and the point
// constraint use no position bias and full mass.
void kpSolveRevoluteJoint(kpJointSim* base, kpStepContext* context, bool useBias) {
  kpRevoluteJoint& joint = base->revoluteJoint;
  float mA = base->invMassA, mB = base->invMassB;
  float iA = base->invIA, iB = base->invIB;
  float h = context->h;
  float inv_h = context->inv_h;
  const kpSoftness& softness = base->constraintSoftness;

  kpJointBodyState a = kpReadJointBodyState(context, joint.indexA);
  kpJointBodyState b = kpReadJointBodyState(context, joint.indexB);
  kpVec2 vA = a.v, vB = b.v;
  float wA = a.w, wB = b.w;

  kpRot qA = kpMulRot(a.dq, joint.frameA.q);
  kpRot qB = kpMulRot(b.dq, joint.frameB.q);
  kpVec2 rA = kpRotateVector(a.dq, joint.frameA.p);
  kpVec2 rB = kpRotateVector(b.dq, joint.frameB.p);

  // The relative anchor velocity is (vB + wB × rB) - (vA + wA × rA). In 2D, w × r = (-w r.y, w
  // r.x).
  kpVec2 Cdot = {(vB.x - wB * rB.y) - (vA.x - wA * rA.y), (wB * rB.x + vB.y) - (wA * rA.x + vA.y)};

  float k = iA + iB;
  float wRel = wB - wA;
  // axial gathers every angular impulse from this call. It is applied to both bodies only at the
  // end.
  float axial = 0.0f;
  // With no rotational inertia on either side the angle is fixed: only the
  // point constraint acts.
  if (k != 0.0f) {
    if (joint.enableSpring) {
      float err = kpRevoluteSpringError(kpJointRelativeAngle(qA, qB) - joint.targetAngle);
      const kpSoftness& spring = joint.springSoftness;
      // The biasRate term drives the wrapped angle error towards targetAngle. The impulseScale
      // term relaxes the spring's accumulated impulse.
      float impulse = ((-spring.massScale) * joint.axialMass) * (err * spring.biasRate + wRel) -
                      spring.impulseScale * joint.springImpulse;
      joint.springImpulse = joint.springImpulse + impulse;
      // An axial impulse changes wA by -iA times the impulse and wB by +iB times the impulse, so
      // wRel changes by k times the impulse.
      wRel = wRel + k * impulse;
      axial = impulse;
    }

    if (joint.enableMotor) {
      float maxImpulse = h * joint.maxMotorTorque;
      float impulse = (-joint.axialMass) * (wRel - joint.motorSpeed);
      float low = (-maxImpulse) - joint.motorImpulse;
      // The change is clamped so that the accumulated motor impulse stays within ±maxImpulse.
      // Example: maxImpulse 0.1, stored 0.08 and a desired +0.05 give low = -0.18, so change =
      // min(0.02, 0.05) = 0.02.
      float change = low > impulse ? low : kpMinFloat(maxImpulse - joint.motorImpulse, impulse);
      joint.motorImpulse = joint.motorImpulse + change;
      axial = axial + change;
      wRel = wRel + k * change;
    }

    if (joint.enableLimit) {
      // Both limits use the same angle, taken from the sub-step rotations.
      float jointAngle = kpJointRelativeAngle(qA, qB);
      {
        float err = jointAngle - joint.lowerAngle;
        float bias = 0.0f, ms = 1.0f, is = 0.0f;
        if (err > 0.0f) {
          // Example: err = 0.02 at inv_h 60 gives bias 1.2. An impulse appears only when the angle
          // closes faster than 1.2 rad/s, which would pass the limit within this step.
          bias = err * inv_h;  // speculative: only stops the approach
        } else if (useBias) {
          bias = err * softness.biasRate;
          ms = softness.massScale;
          is = softness.impulseScale;
        }
        float impulse = ((-ms) * joint.axialMass) * (bias + wRel) - is * joint.lowerImpulse;
        // The accumulated lower impulse never goes below zero, so the limit can only push the
        // angle up.
        impulse = kpMaxFloat(impulse, -joint.lowerImpulse);
        joint.lowerImpulse = joint.lowerImpulse + impulse;
        axial = impulse + axial;
        wRel = k * impulse + wRel;
      }
      {
        // The upper limit mirrors the lower one, with the error and wRel negated and its impulse
        // taken away from axial. wRel is not updated afterwards because no later step reads it.
        float err = joint.upperAngle - jointAngle;
        float bias = 0.0f, ms = 1.0f, is = 0.0f;
        if (err > 0.0f) {
          bias = err * inv_h;
        } else if (useBias) {
          bias = err * softness.biasRate;
          ms = softness.massScale;
          is = softness.impulseScale;
        }
        float impulse = ((-ms) * joint.axialMass) * (bias - wRel) - is * joint.upperImpulse;
        impulse = kpMaxFloat(impulse, -joint.upperImpulse);
        joint.upperImpulse = joint.upperImpulse + impulse;
        axial = axial - impulse;
      }
    }
  }

  // The point constraint sees the velocity the angular parts produced.
  Cdot.x = (((-iB) * rB.y) - (iA * rA.y)) * axial + Cdot.x;
  // These terms add the anchor velocity change caused by wB += iB · axial and wA -= iA · axial,
  // through w × r in each axis.
  Cdot.y = ((rA.x * iA) + (iB * rB.x)) * axial + Cdot.y;

  kpVec2 bias = kpVec2_zero;
  float ms = 1.0f, is = 0.0f;
  if (useBias) {
    // Separation is the current gap between the anchors. It is made of the change in the centers
    // this step (dp), the center offset at the start of the step (deltaCenter) and the difference
    // of the rotated arms.
    kpVec2 separation = {((b.dp.x - a.dp.x) + (rB.x - rA.x)) + joint.deltaCenter.x,
                         ((b.dp.y - a.dp.y) + (rB.y - rA.y)) + joint.deltaCenter.y};
    bias = {separation.x * softness.biasRate, separation.y * softness.biasRate};
    ms = softness.massScale;
    is = softness.impulseScale;
  }
  kpVec2 bv = {Cdot.x + bias.x, Cdot.y + bias.y};

  float K11 = ((rA.y * rA.y) * iA + (mA + mB)) + (rB.y * rB.y) * iB;
  float K12 = (((-rA.y) * rA.x) * iA) - ((rB.x * rB.y) * iB);
  float K22 = ((rA.x * rA.x) * iA + (mA + mB)) + (rB.x * rB.x) * iB;
  float det = K11 * K22 - K12 * K12;
  // When det is 0, it stays 0. The solved part is then zero and only the impulseScale relaxation
  // remains.
  if (det != 0.0f) det = 1.0f / det;

  // This solves K · impulse = -bv through the explicit 2×2 inverse, then scales the result by
  // massScale and takes away the relaxation of the accumulated impulse.
  kpVec2 impulse = {(((K22 * bv.x) - (K12 * bv.y)) * det) * (-ms) - joint.linearImpulse.x * is,
                    (((K11 * bv.y) - (K12 * bv.x)) * det) * (-ms) - is * joint.linearImpulse.y};
  joint.linearImpulse.x = joint.linearImpulse.x + impulse.x;
  joint.linearImpulse.y = joint.linearImpulse.y + impulse.y;

  vA.x = vA.x - mA * impulse.x;
  vA.y = vA.y - mA * impulse.y;
  // Body A receives -impulse and -axial, and body B receives +impulse and +axial, each through its
  // own arm.
  wA = wA - ((rA.x * impulse.y - rA.y * impulse.x) + axial) * iA;
  vB.x = mB * impulse.x + vB.x;
  vB.y = vB.y + mB * impulse.y;
  wB = ((impulse.y * rB.x - impulse.x * rB.y) + axial) * iB + wB;
  kpWriteJointBodyVelocity(context, joint.indexA, a, vA, wA);
  kpWriteJointBodyVelocity(context, joint.indexB, b, vB, wB);
}

void kpDrawRevoluteJoint(kpDebugDraw* draw, kpJointSim* base, kpTransform transformA, kpTransform transformB,
                         float drawScale) {
  const kpRevoluteJoint& joint = base->revoluteJoint;
  kpTransform frameA = kpMulTransforms(transformA, base->localFrameA);
  kpTransform frameB = kpMulTransforms(transformB, base->localFrameB);
  kpVec2 pA = frameA.p, pB = frameB.p;
  // Arm length grows with drawScale. For example, drawScale 2 gives 0.5.
  float radius = 0.25f * drawScale;
  kpVec2 arm = {radius, 0.0f};
  void* context = draw->context;

  draw->drawCircleFcn(pB, radius, 0x808080, context);
  draw->drawSegmentFcn(pA, kpAdd(pA, kpRotateVector(frameA.q, arm)), 0x808080, context);
  draw->drawSegmentFcn(pB, kpAdd(pB, kpRotateVector(frameB.q, arm)), 0x0000FF, context);

  if (draw->drawJointExtras) {
    float angle = kpJointRelativeAngle(frameA.q, frameB.q);
    char buffer[32];
    // The angle is converted from radians to degrees, for example 1.5708 becomes " 90.0 deg".
    // snprintf truncates anything beyond the 32-byte buffer.
    snprintf(buffer, sizeof(buffer), " %.1f deg", double(angle * 180.0f / kPi));
    draw->drawStringFcn(kpAdd(pA, kpRotateVector(frameB.q, arm)), buffer, 0xFFFFFF, context);
  }

  if (joint.enableLimit) {
    // The limit and target arms are placed relative to frame A's rotation, because the joint angle
    // is measured from frame A to frame B.
    kpRot lower = kpMulRot(frameA.q, kpMakeRot(joint.lowerAngle));
    kpRot upper = kpMulRot(frameA.q, kpMakeRot(joint.upperAngle));
    draw->drawSegmentFcn(pB, kpAdd(pB, kpRotateVector(lower, arm)), 0x008000, context);
    draw->drawSegmentFcn(pB, kpAdd(pB, kpRotateVector(upper, arm)), 0xFF0000, context);
  }
  if (joint.enableSpring) {
    kpRot target = kpMulRot(frameA.q, kpMakeRot(joint.targetAngle));
    draw->drawSegmentFcn(pB, kpAdd(pB, kpRotateVector(target, arm)), 0xEE82EE, context);
  }

  draw->drawSegmentFcn(pA, pB, 0xFFD700, context);
  if (draw->drawJointExtras) {
    // These segments link each body origin to its anchor.
    draw->drawSegmentFcn(transformA.p, pA, 0xFFD700, context);
    draw->drawSegmentFcn(transformB.p, pB, 0xFFD700, context);
  }
}
