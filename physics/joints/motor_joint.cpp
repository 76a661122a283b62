// The motor joint: drives body B relative to body A by a linear and an
// angular spring and a linear and an angular velocity drive, each bounded.
#include <cstring>

#include "physics/joints/joint_solver.h"
#include "physics/world/world.h"

namespace {

// Inverse of the point mass matrix for lever arms rA and rB.
kpMat22 LinearMass(kpVec2 rA, kpVec2 rB, float mA, float mB, float iA, float iB) {
  // Builds the 2x2 effective mass K as (mA + mB) times the identity plus each body's inverse
  // inertia times its lever-arm terms, then inverts it. For example, rA = rB = 0 with mA = mB = 1
  // gives K = 2I, det = 4 and a result of 0.5I.
  float K11 = ((rA.y * rA.y) * iA + (mA + mB)) + (rB.y * rB.y) * iB;
  float K12 = ((-rA.y) * rA.x) * iA - (rB.y * rB.x) * iB;
  float K22 = ((rA.x * rA.x) * iA + (mA + mB)) + (rB.x * rB.x) * iB;
  float det = K11 * K22 - K12 * K12;
  // A singular K leaves det at zero, so the returned matrix is all zeros and any impulse taken
  // from it is zero.
  if (det != 0.0f) det = 1.0f / det;
  return {{K22 * det, -det * K12}, {-det * K12, K11 * det}};
}

// Cuts p to length m, keeping its direction.
kpVec2 LimitLength(kpVec2 p, float m) {
  // Squared lengths are compared so that no square root is taken while p is already within m.
  float lengthSquared = p.x * p.x + p.y * p.y;
  if (lengthSquared > m * m) {
    kpVec2 direction = kpVec2_zero;
    // Below this tiny threshold the direction stays zero and the result is the zero vector, which
    // avoids dividing by a near-zero length.
    if (lengthSquared > 1.1754944e-35f) {
      float invLength = 1.0f / kpSqrt(lengthSquared);
      direction = {p.x * invLength, p.y * invLength};
    }
    return {direction.x * m, direction.y * m};
  }
  return p;
}

}  // namespace

kpMotorJointDef kpDefaultMotorJointDef() {
  kpMotorJointDef def;
  // Every field other than base and the marker starts at zero.
  memset(static_cast<void*>(&def), 0, sizeof(def));
  def.base = kpDefaultJointDef();
  def.internalValue = kpDefinitionMarker;
  return def;
}

// ---- Operations ----------------------------------------------------------------------------------

// ---- Solver side -------------------------------------------------------------------------------

kpVec2 kpGetMotorJointForce(kpWorld* world, kpJointSim* base) {
  // Spring and velocity impulses are summed and scaled by inv_h to give a force. An accumulated
  // impulse of 0.5 with inv_h = 60 reports 30.
  const kpMotorJoint& joint = base->motorJoint;
  return {(joint.linearVelocityImpulse.x + joint.linearSpringImpulse.x) * world->inv_h,
          (joint.linearVelocityImpulse.y + joint.linearSpringImpulse.y) * world->inv_h};
}

float kpGetMotorJointTorque(kpWorld* world, kpJointSim* base) {
  const kpMotorJoint& joint = base->motorJoint;
  return (joint.angularVelocityImpulse + joint.angularSpringImpulse) * world->inv_h;
}

void kpPrepareMotorJoint(kpJointSim* base, kpStepContext* context) {
  kpMotorJoint& joint = base->motorJoint;
  // Body indexes, frames and deltaCenter are cached on the joint because warm start and solve read
  // them from there, not from the base.
  kpJointFrames frames = kpPrepareJointFrames(context->world, base);
  joint.indexA = frames.indexA;
  joint.indexB = frames.indexB;
  joint.frameA = frames.frameA;
  joint.frameB = frames.frameB;
  joint.deltaCenter = frames.deltaCenter;

  // Softness for the linear and angular springs is built once per step and only read in the solve.
  joint.linearSpring = kpMakeJointSpring(base, context, joint.linearHertz, joint.linearDampingRatio);
  joint.angularSpring = kpMakeJointSpring(base, context, joint.angularHertz, joint.angularDampingRatio);

  float iA = base->invIA, iB = base->invIB;
  // This uses the unrotated frame offsets. The solve recomputes linearMass from rotated lever arms
  // only when the linear spring runs.
  joint.linearMass = LinearMass(joint.frameA.p, joint.frameB.p, base->invMassA, base->invMassB, iA, iB);
  float k = iA + iB;
  // With neither body able to rotate, k is zero and so is angularMass, so both angular drives
  // produce no impulse.
  joint.angularMass = k > 0.0f ? 1.0f / k : 0.0f;

  kpForgetImpulsesUnlessWarmStarting(context, joint.linearVelocityImpulse, joint.angularVelocityImpulse,
                                     joint.linearSpringImpulse, joint.angularSpringImpulse);
}

void kpWarmStartMotorJoint(kpJointSim* base, kpStepContext* context) {
  const kpMotorJoint& joint = base->motorJoint;
  auto [mA, mB, iA, iB, a, b] = kpReadJointBodies(base, context, joint.indexA, joint.indexB);

  // Lever arms follow each body's rotation change since prepare, held in dq.
  kpVec2 rA = kpRotateVector(a.dq, joint.frameA.p);
  kpVec2 rB = kpRotateVector(b.dq, joint.frameB.p);
  // Spring and drive impulses are applied together as one linear and one angular impulse. A
  // receives the negative and B the positive.
  kpVec2 P = kpAdd(joint.linearSpringImpulse, joint.linearVelocityImpulse);
  float angular = joint.angularVelocityImpulse + joint.angularSpringImpulse;

  kpVec2 vA = {a.v.x - mA * P.x, a.v.y - mA * P.y};
  float wA = a.w - ((rA.x * P.y - rA.y * P.x) + angular) * iA;
  kpVec2 vB = {mB * P.x + b.v.x, mB * P.y + b.v.y};
  float wB = ((rB.x * P.y - rB.y * P.x) + angular) * iB + b.w;
  kpWriteJointBodyVelocity(context, joint.indexA, a, vA, wA);
  kpWriteJointBodyVelocity(context, joint.indexB, b, vB, wB);
}

void kpSolveMotorJoint(kpJointSim* base, kpStepContext* context) {
  kpMotorJoint& joint = base->motorJoint;
  float mA = base->invMassA, mB = base->invMassB;
  float iA = base->invIA, iB = base->invIB;
  float h = context->h;

  kpJointBodyState a = kpReadJointBodyState(context, joint.indexA);
  kpJointBodyState b = kpReadJointBodyState(context, joint.indexB);
  kpVec2 vA = a.v, vB = b.v;
  float wA = a.w, wB = b.w;

  // The angular spring runs only when both its torque limit and its frequency are positive.
  if (joint.maxSpringTorque > 0.0f && joint.angularHertz > 0.0f) {
    const kpSoftness& spring = joint.angularSpring;
    kpRot qA = kpMulRot(a.dq, joint.frameA.q);
    kpRot qB = kpMulRot(b.dq, joint.frameB.q);
    float angle = kpJointRelativeAngle(qA, qB);
    float maxImpulse = h * joint.maxSpringTorque;
    float old = joint.angularSpringImpulse;
    // This is a soft impulse: angularMass scaled by massScale, times the angle times biasRate plus
    // the relative angular speed, minus impulseScale times the old impulse, added to the
    // accumulated value.
    float next =
        ((-spring.massScale * joint.angularMass) * (angle * spring.biasRate + (wB - wA)) - spring.impulseScale * old) +
        old;
    // The accumulated impulse, not the increment, is clamped, which bounds the torque per
    // sub-step. maxSpringTorque 10 with h = 1/60 gives a limit of about 0.167. Only the change
    // from the old value then reaches the bodies.
    next = kpClampFloat(next, -maxImpulse, maxImpulse);
    float dc = next - old;
    joint.angularSpringImpulse = next;
    wA = wA - iA * dc;
    wB = wB + dc * iB;
  }

  if (joint.maxVelocityTorque > 0.0f) {
    float maxImpulse = joint.maxVelocityTorque * h;
    float old = joint.angularVelocityImpulse;
    // This is a rigid drive toward the target relative speed. With angularMass 2, wB - wA = 1 and
    // angularVelocity 3, the impulse grows by 4 before clamping.
    float next = old - ((wB - wA) - joint.angularVelocity) * joint.angularMass;
    next = kpClampFloat(next, -maxImpulse, maxImpulse);
    float dc = next - old;
    wA = wA - iA * dc;
    wB = wB + dc * iB;
    joint.angularVelocityImpulse = next;
  }

  kpVec2 rA = kpRotateVector(a.dq, joint.frameA.p);
  kpVec2 rB = kpRotateVector(b.dq, joint.frameB.p);
  // Both lambdas capture by reference, so each block sees the velocities already changed by the
  // blocks before it.
  auto relativeVelocity = [&]() {
    return kpVec2{(vB.x - wB * rB.y) - (vA.x - wA * rA.y), (wB * rB.x + vB.y) - (wA * rA.x + vA.y)};
  };
  auto applyLinear = [&](kpVec2 dc) {
    vA = {vA.x - mA * dc.x, vA.y - mA * dc.y};
    wA = wA - iA * (rA.x * dc.y - rA.y * dc.x);
    vB = {vB.x + mB * dc.x, vB.y + mB * dc.y};
    wB = wB + iB * (rB.x * dc.y - rB.y * dc.x);
  };

  if (joint.maxSpringForce > 0.0f && joint.linearHertz > 0.0f) {
    const kpSoftness& spring = joint.linearSpring;
    kpVec2 vr = relativeVelocity();
    // Anchor B minus anchor A: the dp difference, plus the rotated lever arms, plus the centre
    // offset stored at prepare.
    kpVec2 separation = {((b.dp.x - a.dp.x) + (rB.x - rA.x)) + joint.deltaCenter.x,
                         ((b.dp.y - a.dp.y) + (rB.y - rA.y)) + joint.deltaCenter.y};
    kpVec2 bv = {separation.x * spring.biasRate + vr.x, separation.y * spring.biasRate + vr.y};
    // The recomputed mass is stored in the joint, so the linear velocity drive below also uses it
    // in the same sub-step.
    joint.linearMass = LinearMass(rA, rB, mA, mB, iA, iB);
    const kpMat22& K = joint.linearMass;
    kpVec2 old = joint.linearSpringImpulse;
    kpVec2 next = {((K.ex.x * bv.x + bv.y * K.ey.x) * (-spring.massScale) - spring.impulseScale * old.x) + old.x,
                   ((K.ex.y * bv.x + K.ey.y * bv.y) * (-spring.massScale) - spring.impulseScale * old.y) + old.y};
    // The bound is on the length of the 2D impulse, so its direction is kept while its magnitude
    // stays within h times maxSpringForce.
    next = LimitLength(next, h * joint.maxSpringForce);
    joint.linearSpringImpulse = next;
    applyLinear(kpSub(next, old));
  }

  if (joint.maxVelocityForce > 0.0f) {
    kpVec2 vr = relativeVelocity();
    kpVec2 Cdot = kpSub(vr, joint.linearVelocity);
    const kpMat22& K = joint.linearMass;
    kpVec2 old = joint.linearVelocityImpulse;
    // The new impulse is the accumulated impulse minus K times the velocity error, so one pass
    // cancels the error before the limit is applied.
    kpVec2 next = {old.x - (K.ex.x * Cdot.x + K.ey.x * Cdot.y), old.y - (K.ex.y * Cdot.x + K.ey.y * Cdot.y)};
    next = LimitLength(next, joint.maxVelocityForce * h);
    joint.linearVelocityImpulse = next;
    applyLinear(kpSub(next, old));
  }

  // Velocities are written back to the solver state once, after all four drives.
  kpWriteJointBodyVelocity(context, joint.indexA, a, vA, wA);
  kpWriteJointBodyVelocity(context, joint.indexB, b, vB, wB);
}
