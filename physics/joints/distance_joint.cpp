// The distance joint: keeps the anchors at a rest length, rigidly or through a
// force-bounded spring that may also carry a length range and a motor.
#include <cfloat>
#include <cstring>

#include "physics/world/body.h"
#include "physics/joints/joint_solver.h"
#include "physics/world/world.h"

namespace {

// Gets the distance-joint fields of the solver record, or null when the lookup gives none, such as
// while the world is locked.
kpDistanceJoint* Kind(kpJointId jointId) {
  kpJointSim* sim = kpGetJointSimCheckType(jointId, kp_distanceJoint);
  return sim == nullptr ? nullptr : &sim->distanceJoint;
}

// Unit direction of d, or (0, 0) for a tiny offset.
kpVec2 Direction(kpVec2 d) {
  // The squared length is compared against the threshold, so there is only one square root. For d
  // = (3, 4), lengthSquared is 25, invLength is 0.2 and the result is (0.6, 0.8). Below the
  // threshold the zero axis makes every impulse along it vanish.
  float lengthSquared = d.x * d.x + d.y * d.y;
  if (lengthSquared > 1.1754944e-35f) {
    float invLength = 1.0f / kpSqrt(lengthSquared);
    return {d.x * invLength, d.y * invLength};
  }
  return kpVec2_zero;
}

// World anchors now, from the bodies' current transforms.
void CurrentAnchors(kpWorld* world, const kpJointSim* base, kpVec2* pA, kpVec2* pB) {
  *pA = kpTransformPoint(kpGetBodyTransform(world, base->bodyIdA), base->localFrameA.p);
  *pB = kpTransformPoint(kpGetBodyTransform(world, base->bodyIdB), base->localFrameB.p);
}

// Velocities being solved, with the lever arms and axis of this sub-step.
struct Solving {
  // A working copy of both bodies' velocities. Each sub-solve updates it in place, so the spring,
  // the motor and the limits each see the velocities left by the one before.
  kpVec2 vA, vB;
  float wA, wB;
  kpVec2 rA, rB, axis;
  float mA, mB, iA, iB;

  // Relative velocity of anchor B against anchor A, each taken as v + w × r, projected onto the
  // axis. A positive value means the anchors are moving apart.
  float Speed() const {
    float x = (wA * rA.y - wB * rB.y) + (vB.x - vA.x);
    float y = (wB * rB.x - wA * rA.x) + (vB.y - vA.y);
    return x * axis.x + y * axis.y;
  }

  // An impulse dc along the axis pushes B toward +axis and A the other way, each scaled by its
  // inverse mass. The spins change by cross(r, P) times the inverse inertia, so a negative dc
  // draws the anchors together.
  void Apply(float dc) {
    kpVec2 P = {dc * axis.x, dc * axis.y};
    vA = {vA.x - mA * P.x, vA.y - mA * P.y};
    vB = {mB * P.x + vB.x, mB * P.y + vB.y};
    wA = wA - (rA.x * P.y - rA.y * P.x) * iA;
    wB = wB + (rB.x * P.y - rB.y * P.x) * iB;
  }
};

}  // namespace

kpDistanceJointDef kpDefaultDistanceJointDef() {
  kpDistanceJointDef def;
  // Zeroing the whole struct first leaves every flag unset. The spring is then off, which makes
  // the joint rigid until the caller enables it.
  memset(static_cast<void*>(&def), 0, sizeof(def));
  def.base = kpDefaultJointDef();
  def.length = 1.0f;
  // The spring force range starts unbounded, and maxLength starts at kpHuge so the upper limit has
  // no effect until it is set.
  def.lowerSpringForce = -FLT_MAX;
  def.upperSpringForce = FLT_MAX;
  def.maxLength = kpHuge();
  def.internalValue = kpDefinitionMarker;
  return def;
}

// ---- Operations ----------------------------------------------------------------------------------

float kpDistanceJoint_GetCurrentLength(kpJointId jointId) {
  kpJointSim* sim = kpGetJointSimCheckType(jointId, kp_distanceJoint);
  // Returns 0 when the lookup fails, for example while the world is locked.
  if (sim == nullptr) return 0.0f;
  kpVec2 pA, pB;
  CurrentAnchors(kpGetWorld(jointId.world0), sim, &pA, &pB);
  return kpLength(kpSub(pB, pA));
}

void kpDistanceJoint_GetSpringForceRange(kpJointId jointId, float* lowerForce, float* upperForce) {
  kpDistanceJoint* joint = Kind(jointId);
  *lowerForce = joint == nullptr ? 0.0f : joint->lowerSpringForce;
  *upperForce = joint == nullptr ? 0.0f : joint->upperSpringForce;
}

float kpDistanceJoint_GetSpringForce(kpJointId jointId) {
  kpDistanceJoint* joint = Kind(jointId);
  // With the spring off, the impulse belongs to the rigid constraint, so the spring force is
  // reported as 0. Otherwise the impulse becomes a force: an impulse of 0.5 with inv_h 60 gives
  // 30.
  if (joint == nullptr || !joint->enableSpring) return 0.0f;
  return joint->impulse * kpGetWorld(jointId.world0)->inv_h;
}

float kpDistanceJoint_GetCurrentMotorForce(kpJointId jointId) {
  kpDistanceJoint* joint = Kind(jointId);
  return joint == nullptr ? 0.0f : kpGetWorld(jointId.world0)->inv_h * joint->motorImpulse;
}

// ---- Solver side -------------------------------------------------------------------------------

kpVec2 kpGetDistanceJointForce(kpWorld* world, kpJointSim* base) {
  const kpDistanceJoint& joint = base->distanceJoint;
  kpVec2 pA, pB;
  CurrentAnchors(world, base, &pA, &pB);
  kpVec2 axis = Direction(kpSub(pB, pA));
  // The upper limit impulse is stored as a positive number but applied along -axis, so it is
  // subtracted. The sum times inv_h is the force along the current axis, and it is zero when the
  // anchors coincide.
  float force = (((joint.impulse + joint.lowerImpulse) - joint.upperImpulse) + joint.motorImpulse) * world->inv_h;
  return kpMulSV(force, axis);
}

void kpPrepareDistanceJoint(kpJointSim* base, kpStepContext* context) {
  kpDistanceJoint& joint = base->distanceJoint;
  kpWorld* world = context->world;
  kpPrepareJointBodies(world, base, &joint.indexA, &joint.indexB);
  const kpBodySim* simA = kpGetBodySim(world, world->bodies.data + base->bodyIdA);
  const kpBodySim* simB = kpGetBodySim(world, world->bodies.data + base->bodyIdB);

  // The anchors are measured from the centers of mass and rotated into world space at the start of
  // the step. Later sub-steps rotate them again by each body's dq.
  joint.anchorA = kpRotateVector(simA->transform.q, kpSub(base->localFrameA.p, simA->localCenter));
  joint.anchorB = kpRotateVector(simB->transform.q, kpSub(base->localFrameB.p, simB->localCenter));
  // The center offset is frozen here, and the solve adds each body's position delta dp to it to
  // get the current separation.
  joint.deltaCenter = kpSub(simB->center, simA->center);

  kpVec2 d = kpAdd(kpSub(joint.anchorB, joint.anchorA), joint.deltaCenter);
  kpVec2 axis = Direction(d);
  float mA = base->invMassA, mB = base->invMassB;
  float iA = base->invIA, iB = base->invIB;
  float crA = joint.anchorA.x * axis.y - joint.anchorA.y * axis.x;
  float crB = joint.anchorB.x * axis.y - joint.anchorB.y * axis.x;
  // k is the effective inverse mass along the axis. Two bodies with inverse mass 1 and anchors at
  // their centers give k = 2 and axialMass = 0.5. When k is 0, for two bodies with no inverse mass
  // or inertia, axialMass stays 0 and no impulse is applied.
  float k = ((iA * crA) * crA + (mA + mB)) + (iB * crB) * crB;
  joint.axialMass = k > 0.0f ? 1.0f / k : 0.0f;
  joint.distanceSoftness = kpMakeJointSpring(base, context, joint.hertz, joint.dampingRatio);

  // All four accumulated impulses are passed together, because the warm start and the solve read
  // all of them.
  kpForgetImpulsesUnlessWarmStarting(context, joint.impulse, joint.lowerImpulse, joint.upperImpulse,
                                     joint.motorImpulse);
}

void kpWarmStartDistanceJoint(kpJointSim* base, kpStepContext* context) {
  const kpDistanceJoint& joint = base->distanceJoint;
  // The structured binding follows kpReadJointBodies' order: inverse masses, then inverse
  // inertias, then the two body states.
  auto [mA, mB, iA, iB, a, b] = kpReadJointBodies(base, context, joint.indexA, joint.indexB);

  kpVec2 rA = kpRotateVector(a.dq, joint.anchorA);
  kpVec2 rB = kpRotateVector(b.dq, joint.anchorB);
  kpVec2 d = {((rB.x - rA.x) + (b.dp.x - a.dp.x)) + joint.deltaCenter.x,
              ((rB.y - rA.y) + (b.dp.y - a.dp.y)) + joint.deltaCenter.y};
  kpVec2 axis = Direction(d);
  // Applies the same signed sum as kpGetDistanceJointForce along the axis of this sub-step, so the
  // velocities start from last step's solution.
  float axialImpulse = ((joint.impulse + joint.lowerImpulse) - joint.upperImpulse) + joint.motorImpulse;
  kpVec2 P = {axialImpulse * axis.x, axialImpulse * axis.y};

  kpVec2 vA = {a.v.x - mA * P.x, a.v.y - mA * P.y};
  float wA = a.w - (rA.x * P.y - rA.y * P.x) * iA;
  kpVec2 vB = {mB * P.x + b.v.x, mB * P.y + b.v.y};
  float wB = (rB.x * P.y - rB.y * P.x) * iB + b.w;
  kpWriteJointBodyVelocity(context, joint.indexA, a, vA, wA);
  kpWriteJointBodyVelocity(context, joint.indexB, b, vB, wB);
}

void kpSolveDistanceJoint(kpJointSim* base, kpStepContext* context, bool useBias) {
  kpDistanceJoint& joint = base->distanceJoint;
  float h = context->h;
  float inv_h = context->inv_h;
  const kpSoftness& softness = base->constraintSoftness;

  kpJointBodyState a = kpReadJointBodyState(context, joint.indexA);
  kpJointBodyState b = kpReadJointBodyState(context, joint.indexB);
  Solving s;
  s.vA = a.v;
  s.vB = b.v;
  s.wA = a.w;
  s.wB = b.w;
  s.mA = base->invMassA;
  s.mB = base->invMassB;
  s.iA = base->invIA;
  s.iB = base->invIB;
  s.rA = kpRotateVector(a.dq, joint.anchorA);
  s.rB = kpRotateVector(b.dq, joint.anchorB);
  kpVec2 d = {((s.rB.x - s.rA.x) + (b.dp.x - a.dp.x)) + joint.deltaCenter.x,
              ((s.rB.y - s.rA.y) + (b.dp.y - a.dp.y)) + joint.deltaCenter.y};
  // The length and the axis come from the same d, which includes the position deltas, so the
  // errors below match the bodies' current sub-step positions.
  float currentLength = kpSqrt(d.x * d.x + d.y * d.y);
  s.axis = Direction(d);

  // A rigid joint (spring off, or an empty length range with the limit on)
  // ignores its motor and limits.
  bool rigid = !joint.enableSpring || (!(joint.minLength < joint.maxLength) && joint.enableLimit);
  if (rigid) {
    // Without bias, ms = 1 and is = 0 turn this into a plain velocity constraint with no position
    // correction. With bias, the softness pulls the length toward its rest value.
    float bias = 0.0f, ms = 1.0f, is = 0.0f;
    if (useBias) {
      bias = (currentLength - joint.length) * softness.biasRate;
      ms = softness.massScale;
      is = softness.impulseScale;
    }
    // Example: rest length 1, current length 1.1, biasRate 10 and zero speed give bias 1, so dc =
    // -axialMass, which pulls the anchors together.
    float dc = ((-ms) * joint.axialMass) * (bias + s.Speed()) - is * joint.impulse;
    joint.impulse = joint.impulse + dc;
    s.Apply(dc);
  } else {
    // A spring that is on but has hertz 0 applies no force, so between its limits the joint moves
    // freely.
    if (joint.hertz > 0.0f) {
      const kpSoftness& spring = joint.distanceSoftness;
      float err = currentLength - joint.length;
      float next = (((s.Speed() + spring.biasRate * err) * (-(spring.massScale * joint.axialMass))) -
                    spring.impulseScale * joint.impulse) +
                   joint.impulse;
      // The force bounds become impulse bounds for one sub-step: an upper force of 120 with h =
      // 0.01 caps the accumulated impulse at 1.2.
      next = kpClampFloat(next, joint.lowerSpringForce * h, joint.upperSpringForce * h);
      float dc = next - joint.impulse;
      joint.impulse = next;
      s.Apply(dc);
    }

    if (joint.enableMotor) {
      // The motor has no position bias. It drives the axial speed toward motorSpeed, and its
      // accumulated impulse stays within ±h × maxMotorForce.
      float maxImpulse = h * joint.maxMotorForce;
      float next = (joint.motorSpeed - s.Speed()) * joint.axialMass + joint.motorImpulse;
      next = kpClampFloat(next, -maxImpulse, maxImpulse);
      float dc = next - joint.motorImpulse;
      joint.motorImpulse = next;
      s.Apply(dc);
    }

    // The limits run after the spring and the motor, so their clamps act on the final velocities
    // and have the last word.
    if (joint.enableLimit) {
      {
        float err = currentLength - joint.minLength;
        float bias = 0.0f, ms = 1.0f, is = 0.0f;
        if (err > 0.0f) {
          // While the length is still above minLength, the gap is allowed for as speed. With a gap
          // of 0.2 and inv_h 60 the bias is 12, so an impulse appears only when the closing speed
          // is above 12.
          bias = err * inv_h;
        } else if (useBias) {
          bias = err * softness.biasRate;
          ms = softness.massScale;
          is = softness.impulseScale;
        }
        float next = (((-ms) * joint.axialMass) * (bias + s.Speed()) - is * joint.lowerImpulse) + joint.lowerImpulse;
        // The lower impulse can only push the anchors apart, so its accumulated value never drops
        // below zero.
        if (next < 0.0f) next = 0.0f;
        float dc = next - joint.lowerImpulse;
        joint.lowerImpulse = next;
        s.Apply(dc);
      }
      {
        // The error is measured from maxLength down to the current length, so a positive value
        // means there is still room to stretch.
        float err = joint.maxLength - currentLength;
        float bias = 0.0f, ms = 1.0f, is = 0.0f;
        if (err > 0.0f) {
          bias = err * inv_h;
        } else if (useBias) {
          bias = err * softness.biasRate;
          ms = softness.massScale;
          is = softness.impulseScale;
        }
        // Speed measured in the opposite sense.
        float speed = ((s.wB * s.rB.y - s.wA * s.rA.y) + (s.vA.x - s.vB.x)) * s.axis.x +
                      ((s.wA * s.rA.x - s.wB * s.rB.x) + (s.vA.y - s.vB.y)) * s.axis.y;
        // The upper impulse is also kept at zero or above, in its own opposite sense. It is
        // applied negated, so it can only pull the anchors together.
        float next = (((-ms) * joint.axialMass) * (bias + speed) - is * joint.upperImpulse) + joint.upperImpulse;
        if (next < 0.0f) next = 0.0f;
        float dc = -(next - joint.upperImpulse);
        joint.upperImpulse = next;
        s.Apply(dc);
      }
    }
  }

  // The velocities go back to the bodies only after every sub-solve has updated the working copy.
  kpWriteJointBodyVelocity(context, joint.indexA, a, s.vA, s.wA);
  kpWriteJointBodyVelocity(context, joint.indexB, b, s.vB, s.wB);
}

void kpDrawDistanceJoint(kpDebugDraw* draw, kpJointSim* base, kpTransform transformA, kpTransform transformB) {
  const kpDistanceJoint& joint = base->distanceJoint;
  kpVec2 pA = kpTransformPoint(transformA, base->localFrameA.p);
  kpVec2 pB = kpTransformPoint(transformB, base->localFrameB.p);
  kpVec2 axis = Direction(kpSub(pB, pA));
  void* context = draw->context;

  // Limit marks are drawn only for a non-empty range with the limit on. Each mark is a short tick
  // across the axis, 0.05 m to each side, scaled by the length units.
  if (joint.minLength < joint.maxLength && joint.enableLimit) {
    float lengthUnits = kpGetLengthUnitsPerMeter();
    kpVec2 o = kpMulSV(0.05f * lengthUnits, kpVec2{axis.y, -axis.x});
    kpVec2 pMin = kpMulAdd(pA, joint.minLength, axis);
    kpVec2 pMax = kpMulAdd(pA, joint.maxLength, axis);
    // A min tick at or below kpLinearSlop, or a max still at kpHuge, is not drawn, and the segment
    // between them needs both ticks.
    bool drawMin = joint.minLength > kpLinearSlop();
    bool drawMax = joint.maxLength < kpHuge();
    if (drawMin) draw->drawSegmentFcn(kpSub(pMin, o), kpAdd(pMin, o), 0x90EE90, context);
    if (drawMax) draw->drawSegmentFcn(kpSub(pMax, o), kpAdd(pMax, o), 0xFF0000, context);
    if (drawMin && drawMax) draw->drawSegmentFcn(pMin, pMax, 0x808080, context);
  }

  draw->drawSegmentFcn(pA, pB, 0xFFFFFF, context);
  draw->drawPointFcn(pA, 4.0f, 0xFFFFFF, context);
  draw->drawPointFcn(pB, 4.0f, 0xFFFFFF, context);
  // For an active spring, a point marks where the rest length falls along the current axis from
  // anchor A.
  if (joint.hertz > 0.0f && joint.enableSpring) {
    draw->drawPointFcn(kpMulAdd(pA, joint.length, axis), 4.0f, 0x0000FF, context);
  }
}
