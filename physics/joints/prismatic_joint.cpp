// The prismatic joint: body B slides along frame A's x-axis without relative
// rotation, with an optional spring, motor and translation limits.
#include <cstring>

#include "physics/world/body.h"
#include "physics/joints/joint_solver.h"
#include "physics/world/world.h"

namespace {

kpPrismaticJoint* Kind(kpJointId jointId) {
  kpJointSim* sim = kpGetJointSimCheckType(jointId, kp_prismaticJoint);
  // Returns null when the id is not a prismatic joint, so callers fall back to zero.
  return sim == nullptr ? nullptr : &sim->prismaticJoint;
}

float Cross(kpVec2 u, kpVec2 v) { return u.x * v.y - u.y * v.x; }
float Dot(kpVec2 u, kpVec2 v) { return u.x * v.x + u.y * v.y; }

// Axis, lever arms and offset of one sub-step.
struct Geometry {
  // rA and rB are the lever arms rotated by this sub-step's dq, d runs from anchor A to anchor B,
  // and axis and perp are the world slide axis and its left normal.
  kpVec2 rA, rB, d, axis, perp;
  // a1 and a2 are the angular terms of the axial row: (d + rA) × axis and rB × axis. s1 and s2 are
  // the same with perp.
  float a1, a2, s1, s2;
};

Geometry ComputeGeometry(const kpPrismaticJoint& joint, const kpJointBodyState& a, const kpJointBodyState& b) {
  Geometry g;
  g.rA = kpRotateVector(a.dq, joint.frameA.p);
  g.rB = kpRotateVector(b.dq, joint.frameB.p);
  // deltaCenter carries the centre offset at prepare, and dp carries the movement since then.
  g.d = {((b.dp.x - a.dp.x) + joint.deltaCenter.x) + (g.rB.x - g.rA.x),
         ((b.dp.y - a.dp.y) + joint.deltaCenter.y) + (g.rB.y - g.rA.y)};
  // The axis turns with body A only.
  g.axis = kpRotateVector(a.dq, kpJointXAxis(joint.frameA.q));
  g.perp = {-g.axis.y, g.axis.x};
  kpVec2 dPlusRA = {g.d.x + g.rA.x, g.d.y + g.rA.y};
  g.a1 = Cross(dPlusRA, g.axis);
  g.a2 = Cross(g.rB, g.axis);
  g.s1 = Cross(dPlusRA, g.perp);
  g.s2 = Cross(g.rB, g.perp);
  return g;
}

}  // namespace

kpPrismaticJointDef kpDefaultPrismaticJointDef() {
  kpPrismaticJointDef def;
  memset(static_cast<void*>(&def), 0, sizeof(def));
  def.base = kpDefaultJointDef();
  def.internalValue = kpDefinitionMarker;
  return def;
}

// ---- Operations ----------------------------------------------------------------------------------

float kpPrismaticJoint_GetCurrentMotorForce(kpJointId jointId) {
  kpPrismaticJoint* joint = Kind(jointId);
  // A wrong type returns 0 instead of a force.
  return joint == nullptr ? 0.0f : kpGetWorld(jointId.world0)->inv_h * joint->motorImpulse;
}

float kpPrismaticJoint_GetCurrentTranslation(kpJointId jointId) {
  kpJointSim* sim = kpGetJointSimCheckType(jointId, kp_prismaticJoint);
  if (sim == nullptr) return 0.0f;
  kpWorld* world = kpGetWorld(jointId.world0);
  kpTransform xfA = kpGetBodyTransform(world, sim->bodyIdA);
  kpTransform xfB = kpGetBodyTransform(world, sim->bodyIdB);
  kpVec2 rA = kpRotateVector(xfA.q, sim->localFrameA.p);
  kpVec2 rB = kpRotateVector(xfB.q, sim->localFrameB.p);
  // Uses the bodies' current transforms, not the solver's sub-step state.
  kpVec2 d = {(rB.x + (xfB.p.x - xfA.p.x)) - rA.x, (rB.y + (xfB.p.y - xfA.p.y)) - rA.y};
  kpVec2 axis = kpRotateVector(xfA.q, kpJointXAxis(sim->localFrameA.q));
  // The translation is the anchor offset projected on A's world x-axis.
  return d.x * axis.x + d.y * axis.y;
}

float kpPrismaticJoint_GetCurrentSpeed(kpJointId jointId) {
  kpWorld* world = kpGetWorld(jointId.world0);
  const kpJointSim* sim = kpGetJointSim(world, kpGetJointFullId(world, jointId));
  kpBody* bodyA = world->bodies.data + sim->bodyIdA;
  kpBody* bodyB = world->bodies.data + sim->bodyIdB;
  const kpBodySim* simA = kpGetBodySim(world, bodyA);
  const kpBodySim* simB = kpGetBodySim(world, bodyB);
  const kpBodyState* stateA = kpGetBodyState(world, bodyA);
  const kpBodyState* stateB = kpGetBodyState(world, bodyB);
  // A body without a state counts as having zero velocity.
  kpVec2 vA = stateA == nullptr ? kpVec2_zero : stateA->linearVelocity;
  kpVec2 vB = stateB == nullptr ? kpVec2_zero : stateB->linearVelocity;
  float wA = stateA == nullptr ? 0.0f : stateA->angularVelocity;
  float wB = stateB == nullptr ? 0.0f : stateB->angularVelocity;

  // Lever arms run from each body's centre of mass to its anchor.
  kpVec2 rA = kpRotateVector(simA->transform.q, kpSub(sim->localFrameA.p, simA->localCenter));
  kpVec2 rB = kpRotateVector(simB->transform.q, kpSub(sim->localFrameB.p, simB->localCenter));
  kpVec2 d = kpAdd(kpSub(simB->center, simA->center), kpSub(rB, rA));
  kpVec2 axis = kpRotateVector(simA->transform.q, kpJointXAxis(sim->localFrameA.q));
  kpVec2 wAxisA = {-wA * axis.y, wA * axis.x};
  kpVec2 pointA = {vA.x + -wA * rA.y, vA.y + wA * rA.x};
  kpVec2 pointB = {vB.x + -wB * rB.y, vB.y + wB * rB.x};
  // This is the time derivative of d · axis: d · (wA × axis) for the turning axis, plus the axis
  // component of anchor B's velocity minus anchor A's.
  return Dot(d, wAxisA) + Dot(axis, kpSub(pointB, pointA));
}

// ---- Solver side -------------------------------------------------------------------------------

kpVec2 kpGetPrismaticJointForce(kpWorld* world, kpJointSim* base) {
  const kpPrismaticJoint& joint = base->prismaticJoint;
  kpTransform xfA = kpGetBodyTransform(world, base->bodyIdA);
  kpVec2 axis = kpRotateVector(xfA.q, kpJointXAxis(base->localFrameA.q));
  kpVec2 perp = {-axis.y, axis.x};
  float inv_h = world->inv_h;
  // The lower impulse pushes B along +axis and the upper along -axis, so upper is subtracted.
  // impulse.x acts along perp.
  float axial = ((joint.motorImpulse + joint.lowerImpulse) - joint.upperImpulse) * inv_h;
  float across = joint.impulse.x * inv_h;
  return {perp.x * across + axis.x * axial, perp.y * across + axis.y * axial};
}

float kpGetPrismaticJointTorque(kpWorld* world, kpJointSim* base) {
  // impulse.y is the angular row that locks relative rotation.
  return world->inv_h * base->prismaticJoint.impulse.y;
}

void kpPreparePrismaticJoint(kpJointSim* base, kpStepContext* context) {
  kpPrismaticJoint& joint = base->prismaticJoint;
  kpJointFrames frames = kpPrepareJointFrames(context->world, base);
  joint.indexA = frames.indexA;
  joint.indexB = frames.indexB;
  joint.frameA = frames.frameA;
  joint.frameB = frames.frameB;
  joint.deltaCenter = frames.deltaCenter;
  // Spring softness, used only when enableSpring is set.
  joint.springSoftness = kpMakeJointSpring(base, context, joint.hertz, joint.dampingRatio);

  kpForgetImpulsesUnlessWarmStarting(context, joint.impulse, joint.springImpulse, joint.motorImpulse,
                                     joint.lowerImpulse, joint.upperImpulse);
}

void kpWarmStartPrismaticJoint(kpJointSim* base, kpStepContext* context) {
  const kpPrismaticJoint& joint = base->prismaticJoint;
  auto [mA, mB, iA, iB, a, b] = kpReadJointBodies(base, context, joint.indexA, joint.indexB);
  Geometry g = ComputeGeometry(joint, a, b);

  // Spring, motor and both limit impulses share the axis direction and are applied as one sum.
  float axialImpulse = ((joint.springImpulse + joint.motorImpulse) + joint.lowerImpulse) - joint.upperImpulse;
  kpVec2 P = {axialImpulse * g.axis.x + joint.impulse.x * g.perp.x,
              axialImpulse * g.axis.y + joint.impulse.x * g.perp.y};
  // The angular impulse on A is the axial and perpendicular parts through a1 and s1, plus the
  // angular-lock impulse.
  float LA = (g.a1 * axialImpulse + g.s1 * joint.impulse.x) + joint.impulse.y;
  float LB = (g.a2 * axialImpulse + g.s2 * joint.impulse.x) + joint.impulse.y;

  kpVec2 vA = {a.v.x - mA * P.x, a.v.y - mA * P.y};
  float wA = a.w - iA * LA;
  kpVec2 vB = {b.v.x + mB * P.x, b.v.y + mB * P.y};
  float wB = b.w + iB * LB;
  kpWriteJointBodyVelocity(context, joint.indexA, a, vA, wA);
  kpWriteJointBodyVelocity(context, joint.indexB, b, vB, wB);
}

void kpSolvePrismaticJoint(kpJointSim* base, kpStepContext* context, bool useBias) {
  kpPrismaticJoint& joint = base->prismaticJoint;
  float mA = base->invMassA, mB = base->invMassB;
  float iA = base->invIA, iB = base->invIB;
  float h = context->h;
  float inv_h = context->inv_h;
  const kpSoftness& softness = base->constraintSoftness;

  kpJointBodyState a = kpReadJointBodyState(context, joint.indexA);
  kpJointBodyState b = kpReadJointBodyState(context, joint.indexB);
  kpVec2 vA = a.v, vB = b.v;
  float wA = a.w, wB = b.w;
  Geometry g = ComputeGeometry(joint, a, b);

  float translation = g.d.x * g.axis.x + g.d.y * g.axis.y;
  // The axial effective mass is recomputed each sub-step from the current a1 and a2.
  float k = ((iA * g.a1) * g.a1 + (mA + mB)) + (iB * g.a2) * g.a2;
  float axialMass = k > 0.0f ? 1.0f / k : 0.0f;

  // Rate of change of translation, read fresh after each block updates the velocities.
  auto axialSpeed = [&]() { return (Dot(g.axis, kpSub(vB, vA)) + g.a2 * wB) - g.a1 * wA; };
  auto applyAxial = [&](float dc) {
    kpVec2 P = {dc * g.axis.x, dc * g.axis.y};
    vA = {vA.x - mA * P.x, vA.y - mA * P.y};
    vB = {vB.x + mB * P.x, vB.y + mB * P.y};
    wA = wA - (g.a1 * dc) * iA;
    wB = wB + (g.a2 * dc) * iB;
  };

  if (joint.enableSpring) {
    const kpSoftness& spring = joint.springSoftness;
    // The spring is soft and unbounded: springImpulse accumulates without a clamp.
    float err = translation - joint.targetTranslation;
    float impulse = ((-spring.massScale) * axialMass) * (axialSpeed() + err * spring.biasRate) -
                    spring.impulseScale * joint.springImpulse;
    joint.springImpulse = joint.springImpulse + impulse;
    applyAxial(impulse);
  }

  if (joint.enableMotor) {
    float maxImpulse = h * joint.maxMotorForce;
    // The motor is rigid: it takes the impulse that would reach motorSpeed, clamped to ±h
    // maxMotorForce. An axialMass of 2 and a speed error of 1.5 add 3 before the clamp.
    float next = (joint.motorSpeed - axialSpeed()) * axialMass + joint.motorImpulse;
    next = kpClampFloat(next, -maxImpulse, maxImpulse);
    applyAxial(next - joint.motorImpulse);
    joint.motorImpulse = next;
  }

  if (joint.enableLimit) {
    // A side is solved only while its gap is below a quarter of the range.
    float quarter = 0.25f * (joint.upperTranslation - joint.lowerTranslation);
    // lengthUnits caps how much of an open gap counts toward the allowed closing speed.
    float lengthUnits = kpGetLengthUnitsPerMeter();
    {
      // With limits -1 and 3, quarter is 1, so this side is solved while translation is below 0.
      // Otherwise its impulse is dropped.
      float err = translation - joint.lowerTranslation;
      if (err < quarter) {
        float bias = 0.0f, ms = 1.0f, is = 0.0f;
        if (err > 0.0f) {
          // With an open gap, the bias lets the bodies close by at most the gap within one step. A
          // gap of 0.1 with inv_h 60, and lengthUnits above 0.1, permits a closing speed of 6.
          bias = kpMinFloat(err, lengthUnits) * inv_h;
        } else if (useBias) {
          bias = err * softness.biasRate;
          ms = softness.massScale;
          is = softness.impulseScale;
        }
        float next = (((-axialMass) * ms) * (axialSpeed() + bias) - is * joint.lowerImpulse) + joint.lowerImpulse;
        // The accumulated impulse only pushes. !(next > 0) also turns NaN into zero.
        if (!(next > 0.0f)) next = 0.0f;
        applyAxial(next - joint.lowerImpulse);
        joint.lowerImpulse = next;
      } else {
        joint.lowerImpulse = 0.0f;
      }
    }
    {
      // The upper gap grows as translation falls, so this row runs with its sign reversed.
      float err = joint.upperTranslation - translation;
      if (err < quarter) {
        float bias = 0.0f, ms = 1.0f, is = 0.0f;
        if (err > 0.0f) {
          bias = kpMinFloat(err, lengthUnits) * inv_h;
        } else if (useBias) {
          bias = err * softness.biasRate;
          ms = softness.massScale;
          is = softness.impulseScale;
        }
        // Speed is measured from B toward A, so a positive impulse pushes B back down the axis.
        float speed = (Dot(g.axis, kpSub(vA, vB)) + g.a1 * wA) - g.a2 * wB;
        float next = (((-axialMass) * ms) * (speed + bias) - is * joint.upperImpulse) + joint.upperImpulse;
        if (!(next > 0.0f)) next = 0.0f;
        float dc = next - joint.upperImpulse;
        kpVec2 P = {dc * g.axis.x, dc * g.axis.y};
        // Applied with signs opposite to applyAxial for the same reason.
        vA = {vA.x + mA * P.x, vA.y + mA * P.y};
        vB = {vB.x - mB * P.x, vB.y - mB * P.y};
        wA = wA + (g.a1 * dc) * iA;
        wB = wB - (g.a2 * dc) * iB;
        joint.upperImpulse = next;
      } else {
        joint.upperImpulse = 0.0f;
      }
    }
  }

  {
    // Two locked rows: relative speed across the axis, and relative angular speed.
    kpVec2 Cdot = {(Dot(g.perp, kpSub(vB, vA)) + g.s2 * wB) - g.s1 * wA, wB - wA};
    kpVec2 bias = kpVec2_zero;
    float ms = 1.0f, is = 0.0f;
    if (useBias) {
      kpRot qA = kpMulRot(a.dq, joint.frameA.q);
      kpRot qB = kpMulRot(b.dq, joint.frameB.q);
      // The position errors are the perpendicular drift of the anchors and the relative angle.
      // They are fed back only in the biased solve.
      kpVec2 err = {Dot(g.perp, g.d), kpJointRelativeAngle(qA, qB)};
      bias = {err.x * softness.biasRate, err.y * softness.biasRate};
      ms = softness.massScale;
      is = softness.impulseScale;
    }
    // K is the 2x2 mass of the perp and angle rows, solved directly through its determinant.
    float K11 = ((iA * g.s1) * g.s1 + (mA + mB)) + (iB * g.s2) * g.s2;
    float K12 = iA * g.s1 + iB * g.s2;
    float K22 = iA + iB;
    // When neither body rotates K22 is zero. Setting it to 1 keeps det nonzero, so the
    // perpendicular row still solves.
    if (K22 == 0.0f) K22 = 1.0f;
    kpVec2 bv = {Cdot.x + bias.x, Cdot.y + bias.y};
    float det = K11 * K22 - K12 * K12;
    // If det is still zero, the K-inverse term vanishes and only the impulseScale term remains in
    // the impulse.
    if (det != 0.0f) det = 1.0f / det;
    kpVec2 impulse = {((K22 * bv.x - K12 * bv.y) * det) * (-ms) - is * joint.impulse.x,
                      ((K11 * bv.y - K12 * bv.x) * det) * (-ms) - is * joint.impulse.y};
    joint.impulse.x = joint.impulse.x + impulse.x;
    joint.impulse.y = joint.impulse.y + impulse.y;

    // Only impulse.x has a linear part. impulse.y adds torque to both bodies.
    kpVec2 P = {impulse.x * g.perp.x, impulse.x * g.perp.y};
    float LA = g.s1 * impulse.x + impulse.y;
    float LB = g.s2 * impulse.x + impulse.y;
    vA = {vA.x - mA * P.x, vA.y - mA * P.y};
    wA = wA - iA * LA;
    vB = {vB.x + mB * P.x, vB.y + mB * P.y};
    wB = wB + iB * LB;
  }

  kpWriteJointBodyVelocity(context, joint.indexA, a, vA, wA);
  kpWriteJointBodyVelocity(context, joint.indexB, b, vB, wB);
}

void kpDrawPrismaticJoint(kpDebugDraw* draw, kpJointSim* base, kpTransform transformA, kpTransform transformB,
                          float drawScale) {
  const kpPrismaticJoint& joint = base->prismaticJoint;
  // The target is drawn only while the spring is on. The limit bounds come from the joint.
  kpSlidingJointLook look = {.enableLimit = joint.enableLimit != 0,
                             .lowerTranslation = joint.lowerTranslation,
                             .upperTranslation = joint.upperTranslation,
                             .showTarget = joint.enableSpring != 0,
                             .targetTranslation = joint.targetTranslation,
                             .linkColor = 0x696969,
                             .originBColor = 0x0000FF,
                             .tickScale = 0.25f};
  kpDrawSlidingJoint(draw, base, transformA, transformB, drawScale, look);
}
