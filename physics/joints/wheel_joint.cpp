// The wheel joint: frame B's origin stays on frame A's x-axis, body B turns
// freely, with a suspension spring towards translation 0, a rotational motor
// and translation limits.
#include <cstring>

#include "physics/world/body.h"
#include "physics/joints/joint_solver.h"
#include "physics/world/world.h"

namespace {

// Returns null unless the id resolves to a wheel joint. Its caller turns null into a zero result.
kpWheelJoint* Kind(kpJointId jointId) {
  kpJointSim* sim = kpGetJointSimCheckType(jointId, kp_wheelJoint);
  return sim == nullptr ? nullptr : &sim->wheelJoint;
}

float Cross(kpVec2 u, kpVec2 v) { return u.x * v.y - u.y * v.x; }
float Dot(kpVec2 u, kpVec2 v) { return u.x * v.x + u.y * v.y; }

// d is the gap from anchor A to anchor B. perp is axis turned by +90°. a1 and a2 are the lever
// arms of an impulse along axis, and s1 and s2 are the lever arms of an impulse along perp.
struct Geometry {
  kpVec2 d, axis, perp;
  float a1, a2, s1, s2;
};

Geometry ComputeGeometry(kpVec2 rA, kpVec2 rB, kpVec2 d, kpVec2 axis) {
  Geometry g;
  g.d = d;
  g.axis = axis;
  g.perp = {-axis.y, axis.x};
  kpVec2 dPlusRA = {d.x + rA.x, d.y + rA.y};
  // Body A's arm runs to B's anchor (d + rA), because the impulse acts where body B's anchor is.
  g.a1 = Cross(dPlusRA, g.axis);
  g.a2 = Cross(rB, g.axis);
  g.s1 = Cross(dPlusRA, g.perp);
  g.s2 = Cross(rB, g.perp);
  return g;
}

// Geometry of a sub-step: frames turned by the bodies' rotation so far.
Geometry SubStepGeometry(const kpWheelJoint& joint, const kpJointBodyState& a, const kpJointBodyState& b, kpVec2* rA,
                         kpVec2* rB) {
  *rA = kpRotateVector(a.dq, joint.frameA.p);
  *rB = kpRotateVector(b.dq, joint.frameB.p);
  // This is the anchor gap for the sub-step: the change in the centers, plus the center offset at
  // the start of the step, plus the difference of the rotated arms.
  kpVec2 d = {((b.dp.x - a.dp.x) + joint.deltaCenter.x) + (rB->x - rA->x),
              ((b.dp.y - a.dp.y) + joint.deltaCenter.y) + (rB->y - rA->y)};
  // The slide axis is frame A's x-axis turned by body A's rotation this step, so it moves with
  // body A.
  kpVec2 axis = kpRotateVector(a.dq, kpJointXAxis(joint.frameA.q));
  return ComputeGeometry(*rA, *rB, d, axis);
}

}  // namespace

kpWheelJointDef kpDefaultWheelJointDef() {
  kpWheelJointDef def;
  memset(static_cast<void*>(&def), 0, sizeof(def));
  def.base = kpDefaultJointDef();
  // The suspension spring is on by default at 1 Hz with damping ratio 0.7. The motor and limits
  // stay off from the zero-fill.
  def.enableSpring = true;
  def.hertz = 1.0f;
  def.dampingRatio = 0.7f;
  def.internalValue = kpDefinitionMarker;
  return def;
}

// ---- Operations ----------------------------------------------------------------------------------

float kpWheelJoint_GetCurrentMotorTorque(kpJointId jointId) {
  kpWheelJoint* joint = Kind(jointId);
  return joint == nullptr ? 0.0f : kpGetWorld(jointId.world0)->inv_h * joint->motorImpulse;
}

// ---- Solver side -------------------------------------------------------------------------------

kpVec2 kpGetWheelJointForce(kpWorld* world, kpJointSim* base) {
  // The axis comes from body A's current transform. Spring and limit impulses act along that axis,
  // and the perpendicular impulse acts across it. The motor impulse is left out because it is a
  // pure torque.
  const kpWheelJoint& joint = base->wheelJoint;
  kpTransform xfA = kpGetBodyTransform(world, base->bodyIdA);
  kpVec2 axis = kpRotateVector(xfA.q, kpJointXAxis(base->localFrameA.q));
  kpVec2 perp = {-axis.y, axis.x};
  float inv_h = world->inv_h;
  float axial = ((joint.springImpulse + joint.lowerImpulse) - joint.upperImpulse) * inv_h;
  float across = joint.perpImpulse * inv_h;
  return {perp.x * across + axis.x * axial, perp.y * across + axis.y * axial};
}

float kpGetWheelJointTorque(kpWorld* world, kpJointSim* base) { return world->inv_h * base->wheelJoint.motorImpulse; }

void kpPrepareWheelJoint(kpJointSim* base, kpStepContext* context) {
  kpWheelJoint& joint = base->wheelJoint;
  kpJointFrames frames = kpPrepareJointFrames(context->world, base);
  joint.indexA = frames.indexA;
  joint.indexB = frames.indexB;
  joint.frameA = frames.frameA;
  joint.frameB = frames.frameB;
  joint.deltaCenter = frames.deltaCenter;

  float mA = base->invMassA, mB = base->invMassB;
  float iA = base->invIA, iB = base->invIB;
  kpVec2 rA = joint.frameA.p;
  kpVec2 rB = joint.frameB.p;
  // At the start of the step there is no sub-step rotation yet, so the arms are the frames'
  // offsets and d = rB - rA + deltaCenter.
  kpVec2 d = kpAdd(kpSub(rB, rA), joint.deltaCenter);
  Geometry g = ComputeGeometry(rA, rB, d, kpJointXAxis(joint.frameA.q));

  // Example: mA = mB = 1 with iA = iB = 0 gives k = 2, so perpMass = 0.5. A k of 0 leaves the mass
  // at 0 and disables that row.
  float k = ((iA * g.s1) * g.s1 + (mA + mB)) + (iB * g.s2) * g.s2;
  joint.perpMass = k > 0.0f ? 1.0f / k : 0.0f;
  k = ((iA * g.a1) * g.a1 + (mA + mB)) + g.a2 * (iB * g.a2);
  joint.axialMass = k > 0.0f ? 1.0f / k : 0.0f;
  joint.springSoftness = kpMakeJointSpring(base, context, joint.hertz, joint.dampingRatio);
  float iSum = iA + iB;
  // motorMass is 0 when neither body can rotate. The solve then skips the motor.
  joint.motorMass = iSum > 0.0f ? 1.0f / iSum : 0.0f;

  // When warm starting is off, all five accumulated impulses are cleared before this step.
  kpForgetImpulsesUnlessWarmStarting(context, joint.perpImpulse, joint.motorImpulse, joint.springImpulse,
                                     joint.lowerImpulse, joint.upperImpulse);
}

void kpWarmStartWheelJoint(kpJointSim* base, kpStepContext* context) {
  const kpWheelJoint& joint = base->wheelJoint;
  auto [mA, mB, iA, iB, a, b] = kpReadJointBodies(base, context, joint.indexA, joint.indexB);
  kpVec2 rA, rB;
  Geometry g = SubStepGeometry(joint, a, b, &rA, &rB);

  // The upper-limit impulse acts in the -axis direction, so it is subtracted.
  float axialImpulse = (joint.springImpulse + joint.lowerImpulse) - joint.upperImpulse;
  kpVec2 P = {axialImpulse * g.axis.x + joint.perpImpulse * g.perp.x,
              axialImpulse * g.axis.y + joint.perpImpulse * g.perp.y};
  // The angular impulse on each body is the sum of the axial and perpendicular impulses times
  // their arms, plus the motor impulse as a pure torque.
  float LA = (g.a1 * axialImpulse + g.s1 * joint.perpImpulse) + joint.motorImpulse;
  float LB = (g.a2 * axialImpulse + g.s2 * joint.perpImpulse) + joint.motorImpulse;

  kpVec2 vA = {a.v.x - mA * P.x, a.v.y - mA * P.y};
  float wA = a.w - iA * LA;
  kpVec2 vB = {b.v.x + mB * P.x, b.v.y + mB * P.y};
  float wB = b.w + iB * LB;
  kpWriteJointBodyVelocity(context, joint.indexA, a, vA, wA);
  kpWriteJointBodyVelocity(context, joint.indexB, b, vB, wB);
}

// Rows are solved in order: motor, spring, lower limit, upper limit, then perpendicular. Each row
// works on the velocities the earlier rows left behind.
void kpSolveWheelJoint(kpJointSim* base, kpStepContext* context, bool useBias) {
  kpWheelJoint& joint = base->wheelJoint;
  float mA = base->invMassA, mB = base->invMassB;
  float iA = base->invIA, iB = base->invIB;
  float h = context->h;
  float inv_h = context->inv_h;
  const kpSoftness& softness = base->constraintSoftness;

  kpJointBodyState a = kpReadJointBodyState(context, joint.indexA);
  kpJointBodyState b = kpReadJointBodyState(context, joint.indexB);
  kpVec2 vA = a.v, vB = b.v;
  float wA = a.w, wB = b.w;
  kpVec2 rA, rB;
  Geometry g = SubStepGeometry(joint, a, b, &rA, &rB);
  // translation is the projection of d onto the axis. For example, d = (0.3, 0.1) with axis (1, 0)
  // gives 0.3.
  float translation = g.d.x * g.axis.x + g.d.y * g.axis.y;

  // axialSpeed is the rate of change of translation, including the arms' rotation.
  auto axialSpeed = [&]() { return (Dot(g.axis, kpSub(vB, vA)) + g.a2 * wB) - g.a1 * wA; };
  // applyAxial pushes body A by -dc and body B by +dc along the axis, with the a1 and a2 torques.
  auto applyAxial = [&](float dc) {
    kpVec2 P = {dc * g.axis.x, dc * g.axis.y};
    vA = {vA.x - mA * P.x, vA.y - mA * P.y};
    vB = {vB.x + mB * P.x, vB.y + mB * P.y};
    wA = wA - (g.a1 * dc) * iA;
    wB = wB + (g.a2 * dc) * iB;
  };

  if (iA + iB != 0.0f && joint.enableMotor) {
    float maxImpulse = h * joint.maxMotorTorque;
    // The new accumulated motor impulse is clamped to ±h · maxMotorTorque, and only the change
    // from the old value is applied.
    float next = joint.motorImpulse - ((wB - wA) - joint.motorSpeed) * joint.motorMass;
    next = kpClampFloat(next, -maxImpulse, maxImpulse);
    float dc = next - joint.motorImpulse;
    joint.motorImpulse = next;
    wA = wA - iA * dc;
    wB = dc * iB + wB;
  }

  if (joint.enableSpring) {
    const kpSoftness& spring = joint.springSoftness;
    // The spring always pulls translation towards 0 through biasRate · translation. The
    // impulseScale term relaxes its accumulated impulse.
    float impulse = (axialSpeed() + spring.biasRate * translation) * ((-spring.massScale) * joint.axialMass) -
                    spring.impulseScale * joint.springImpulse;
    joint.springImpulse = joint.springImpulse + impulse;
    applyAxial(impulse);
  }

  if (joint.enableLimit) {
    {
      float err = translation - joint.lowerTranslation;
      float bias = 0.0f, ms = 1.0f, is = 0.0f;
      if (err > 0.0f) {
        // The limit is not reached yet. A bias of err / h only stops motion that would pass the
        // limit within this step.
        bias = err * inv_h;
      } else if (useBias) {
        bias = err * softness.biasRate;
        ms = softness.massScale;
        is = softness.impulseScale;
      }
      float next = (((-ms) * joint.axialMass) * (axialSpeed() + bias) - is * joint.lowerImpulse) + joint.lowerImpulse;
      // Keeps the accumulated lower impulse non-negative. The negated comparison also maps NaN to
      // 0.
      if (!(next > 0.0f)) next = 0.0f;
      applyAxial(next - joint.lowerImpulse);
      joint.lowerImpulse = next;
    }
    {
      float err = joint.upperTranslation - translation;
      float bias = 0.0f, ms = 1.0f, is = 0.0f;
      if (err > 0.0f) {
        bias = err * inv_h;
      } else if (useBias) {
        bias = err * softness.biasRate;
        ms = softness.massScale;
        is = softness.impulseScale;
      }
      // The upper row measures speed with the signs reversed (A minus B) and pushes body B back
      // along -axis.
      float speed = (Dot(g.axis, kpSub(vA, vB)) + g.a1 * wA) - g.a2 * wB;
      float next = ((speed + bias) * ((-ms) * joint.axialMass) - is * joint.upperImpulse) + joint.upperImpulse;
      if (!(next > 0.0f)) next = 0.0f;
      float dc = next - joint.upperImpulse;
      kpVec2 P = {dc * g.axis.x, dc * g.axis.y};
      vA = {vA.x + mA * P.x, vA.y + mA * P.y};
      vB = {vB.x - mB * P.x, vB.y - mB * P.y};
      wA = wA + (g.a1 * dc) * iA;
      wB = wB - (g.a2 * dc) * iB;
      joint.upperImpulse = next;
    }
  }

  {
    // The perpendicular row keeps anchor B on frame A's axis. It is biased by d · perp only when
    // useBias is true and has no look-ahead term.
    float Cdot = (Dot(g.perp, kpSub(vB, vA)) + g.s2 * wB) - g.s1 * wA;
    float bias = 0.0f, ms = 1.0f, is = 0.0f;
    if (useBias) {
      bias = Dot(g.perp, g.d) * softness.biasRate;
      ms = softness.massScale;
      is = softness.impulseScale;
    }
    float impulse = ((-ms) * joint.perpMass) * (Cdot + bias) - is * joint.perpImpulse;
    joint.perpImpulse = joint.perpImpulse + impulse;
    kpVec2 P = {impulse * g.perp.x, impulse * g.perp.y};
    vA = {vA.x - mA * P.x, vA.y - mA * P.y};
    wA = wA - (g.s1 * impulse) * iA;
    vB = {vB.x + mB * P.x, vB.y + mB * P.y};
    wB = wB + (g.s2 * impulse) * iB;
  }

  // Both bodies' velocities are written back only once, after all the rows have been applied.
  kpWriteJointBodyVelocity(context, joint.indexA, a, vA, wA);
  kpWriteJointBodyVelocity(context, joint.indexB, b, vB, wB);
}

void kpDrawWheelJoint(kpDebugDraw* draw, kpJointSim* base, kpTransform transformA, kpTransform transformB,
                      float drawScale) {
  const kpWheelJoint& joint = base->wheelJoint;
  // The suspension always pulls towards translation 0: no target to mark.
  kpSlidingJointLook look = {.enableLimit = joint.enableLimit != 0,
                             .lowerTranslation = joint.lowerTranslation,
                             .upperTranslation = joint.upperTranslation,
                             .showTarget = false,
                             .targetTranslation = 0.0f,
                             .linkColor = 0x0000FF,
                             .originBColor = 0x696969,
                             .tickScale = 0.1f};
  // The limit markers come from the translation limits only when enableLimit is set.
  kpDrawSlidingJoint(draw, base, transformA, transformB, drawScale, look);
}
