// Internal to the engine; not part of physics/kp.h.
// The kind records that fill the tail of a joint's solver record. Snapshot
// images copy solver records byte for byte, so every field keeps the order and
// width asserted below (offsets from the start of the solver record, whose
// kind part begins at byte 92). Flags are single bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "physics/math_functions.h"
#include "physics/solver/solver_context.h"

// Offset of a kind field within the whole joint solver record.
#define KP_KIND_OFFSET(kind, field) (92 + offsetof(kind, field))

// A distance joint's solver state: first the settings, then the impulses it accumulates, then the
// step's anchors, softness and mass. The offsets asserted below pin each group.
struct kpDistanceJoint {
  float length;
  float hertz;
  float dampingRatio;
  float lowerSpringForce;
  float upperSpringForce;
  float minLength;
  float maxLength;
  float maxMotorForce;
  float motorSpeed;
  // kpGetJointReaction combines these four as impulse + lowerImpulse - upperImpulse + motorImpulse
  // and multiplies the absolute value by inv_h to get the force it tests against the threshold.
  float impulse;
  float lowerImpulse;
  float upperImpulse;
  float motorImpulse;
  int indexA;  // awake state index, -1 when the body is not awake
  int indexB;
  kpVec2 anchorA;  // from body A's centre of mass, world axes, at the start of the step
  kpVec2 anchorB;
  kpVec2 deltaCenter;  // centre of B minus centre of A at the start of the step
  kpSoftness distanceSoftness;
  float axialMass;
  uint8_t enableSpring;
  uint8_t enableLimit;
  uint8_t enableMotor;
};
// A field that moves breaks the build here. For example, the nine floats before impulse put it at
// 92 + 36 = 128.
static_assert(KP_KIND_OFFSET(kpDistanceJoint, impulse) == 128 && KP_KIND_OFFSET(kpDistanceJoint, indexA) == 144);
static_assert(KP_KIND_OFFSET(kpDistanceJoint, anchorA) == 152 && KP_KIND_OFFSET(kpDistanceJoint, deltaCenter) == 168);
static_assert(KP_KIND_OFFSET(kpDistanceJoint, distanceSoftness) == 176);
static_assert(KP_KIND_OFFSET(kpDistanceJoint, axialMass) == 188);
// The three flags are consecutive single bytes, so enableLimit sits at 193, between the two
// asserted ones.
static_assert(KP_KIND_OFFSET(kpDistanceJoint, enableSpring) == 192 &&
              KP_KIND_OFFSET(kpDistanceJoint, enableMotor) == 194);

// 2 by 2 matrix stored column by column.
struct kpMat22 {
  // ex is the first column and ey the second.
  kpVec2 ex;
  kpVec2 ey;
};

// A motor joint's record, with separate velocity and spring terms for the linear and angular
// parts, each accumulating its own impulse.
struct kpMotorJoint {
  kpVec2 linearVelocity;
  float maxVelocityForce;
  float angularVelocity;
  float maxVelocityTorque;
  float linearHertz;
  float linearDampingRatio;
  float maxSpringForce;
  float angularHertz;
  float angularDampingRatio;
  float maxSpringTorque;
  // kpGetJointReaction sums the velocity and spring impulses per axis. It takes the length of the
  // linear sum as the force and the absolute angular sum as the torque.
  kpVec2 linearVelocityImpulse;
  float angularVelocityImpulse;
  kpVec2 linearSpringImpulse;
  float angularSpringImpulse;
  kpSoftness linearSpring;
  kpSoftness angularSpring;
  int indexA;
  int indexB;
  kpTransform frameA;  // position from body A's centre of mass, both in world axes
  kpTransform frameB;
  kpVec2 deltaCenter;
  kpMat22 linearMass;  // inverse of the point mass matrix
  float angularMass;
};
// maxVelocityForce starts at 100 because linearVelocity takes the first 8 bytes; eight more floats
// bring maxSpringTorque to 132.
static_assert(KP_KIND_OFFSET(kpMotorJoint, maxVelocityForce) == 100 &&
              KP_KIND_OFFSET(kpMotorJoint, maxSpringTorque) == 132);
static_assert(KP_KIND_OFFSET(kpMotorJoint, linearVelocityImpulse) == 136);
static_assert(KP_KIND_OFFSET(kpMotorJoint, angularVelocityImpulse) == 144);
static_assert(KP_KIND_OFFSET(kpMotorJoint, linearSpringImpulse) == 148);
static_assert(KP_KIND_OFFSET(kpMotorJoint, angularSpringImpulse) == 156);
static_assert(KP_KIND_OFFSET(kpMotorJoint, linearSpring) == 160 && KP_KIND_OFFSET(kpMotorJoint, angularSpring) == 172);
static_assert(KP_KIND_OFFSET(kpMotorJoint, indexA) == 184 && KP_KIND_OFFSET(kpMotorJoint, frameA) == 192);
static_assert(KP_KIND_OFFSET(kpMotorJoint, frameB) == 208 && KP_KIND_OFFSET(kpMotorJoint, deltaCenter) == 224);
static_assert(KP_KIND_OFFSET(kpMotorJoint, linearMass) == 232 && KP_KIND_OFFSET(kpMotorJoint, angularMass) == 248);
// The motor kind ends exactly at byte 252, which is angularMass at 248 plus its 4 bytes, so no
// trailing padding may follow it.
static_assert(92 + sizeof(kpMotorJoint) == 252);

// A mover joint's record; its maxVelocityForce is a vector, unlike the motor joint's single float.
struct kpMoverJoint {
  kpVec2 linearVelocity;
  kpVec2 maxVelocityForce;
  // The length of this impulse times inv_h is the force kpGetJointReaction reports; the mover
  // reports no torque.
  kpVec2 linearImpulse;
  int indexA;
  int indexB;
  float reserved[8];  // always zero
  float linearMass;
};
static_assert(KP_KIND_OFFSET(kpMoverJoint, linearImpulse) == 108 && KP_KIND_OFFSET(kpMoverJoint, indexA) == 116);
// The eight reserved floats fill bytes 124 through 155, which puts linearMass at 156.
static_assert(KP_KIND_OFFSET(kpMoverJoint, reserved) == 124 && KP_KIND_OFFSET(kpMoverJoint, linearMass) == 156);

// A pogo joint's record; its reaction is only the absolute normal impulse, with no torque.
struct kpPogoJoint {
  kpVec2 normal;
  float restLength;
  float hertz;
  float dampingRatio;
  float maxTensionForce;
  float maxCompressionForce;
  float impulse;  // along normal
  int indexA;
  int indexB;
  kpTransform frameA;
  kpTransform frameB;
  kpVec2 deltaCenter;
  float axialMass;
  float velocity;  // the spring's own velocity
};
static_assert(KP_KIND_OFFSET(kpPogoJoint, restLength) == 100 && KP_KIND_OFFSET(kpPogoJoint, impulse) == 120);
static_assert(KP_KIND_OFFSET(kpPogoJoint, indexA) == 124 && KP_KIND_OFFSET(kpPogoJoint, frameA) == 132);
static_assert(KP_KIND_OFFSET(kpPogoJoint, frameB) == 148 && KP_KIND_OFFSET(kpPogoJoint, deltaCenter) == 164);
static_assert(KP_KIND_OFFSET(kpPogoJoint, axialMass) == 172 && KP_KIND_OFFSET(kpPogoJoint, velocity) == 176);

// A prismatic joint's record. The axial impulses (motor, lower and upper) and the two components
// of impulse make up its reaction.
struct kpPrismaticJoint {
  // kpGetJointReaction takes impulse.x and motorImpulse + lowerImpulse - upperImpulse as the two
  // legs of the force, and |impulse.y| as the torque; springImpulse enters neither.
  kpVec2 impulse;  // x across the axis, y angular
  float springImpulse;
  float motorImpulse;
  float lowerImpulse;
  float upperImpulse;
  float hertz;
  float dampingRatio;
  float targetTranslation;
  float maxMotorForce;
  float motorSpeed;
  float lowerTranslation;
  float upperTranslation;
  int indexA;
  int indexB;
  kpTransform frameA;
  kpTransform frameB;
  kpVec2 deltaCenter;
  kpSoftness springSoftness;
  uint8_t enableSpring;
  uint8_t enableLimit;
  uint8_t enableMotor;
};
// impulse itself opens the kind part at 92. The four floats after its 8 bytes end with
// upperImpulse at 112.
static_assert(KP_KIND_OFFSET(kpPrismaticJoint, impulse) == 92 && KP_KIND_OFFSET(kpPrismaticJoint, upperImpulse) == 112);
static_assert(KP_KIND_OFFSET(kpPrismaticJoint, upperTranslation) == 140 &&
              KP_KIND_OFFSET(kpPrismaticJoint, indexA) == 144);
static_assert(KP_KIND_OFFSET(kpPrismaticJoint, frameA) == 152 && KP_KIND_OFFSET(kpPrismaticJoint, deltaCenter) == 184);
static_assert(KP_KIND_OFFSET(kpPrismaticJoint, springSoftness) == 192);
static_assert(KP_KIND_OFFSET(kpPrismaticJoint, enableSpring) == 204);
// enableSpring, enableLimit and enableMotor sit at 204, 205 and 206. Unlike in the revolute and
// wheel joints, the limit flag comes before the motor flag here.
static_assert(KP_KIND_OFFSET(kpPrismaticJoint, enableMotor) == 206);

// A revolute joint's limits stay inside +-0.99 pi so they never meet at the
// wrap of the angle.
constexpr float kpRevoluteLimitBound = 3.1101768f;

// A revolute joint's record. Its torque reaction is |motorImpulse + lowerImpulse - upperImpulse|
// and its force the length of linearImpulse, while springImpulse is left out of both.
struct kpRevoluteJoint {
  kpVec2 linearImpulse;
  float springImpulse;
  float motorImpulse;
  float lowerImpulse;
  float upperImpulse;
  float hertz;
  float dampingRatio;
  float targetAngle;
  float maxMotorTorque;
  float motorSpeed;
  float lowerAngle;
  float upperAngle;
  int indexA;
  int indexB;
  kpTransform frameA;
  kpTransform frameB;
  kpVec2 deltaCenter;
  float axialMass;
  kpSoftness springSoftness;
  uint8_t enableSpring;
  uint8_t enableMotor;
  // The flags run spring, motor, limit, so enableLimit is asserted at 210, the last of the three
  // bytes; copying the prismatic order here would move it.
  uint8_t enableLimit;
};
static_assert(KP_KIND_OFFSET(kpRevoluteJoint, linearImpulse) == 92 &&
              KP_KIND_OFFSET(kpRevoluteJoint, springImpulse) == 100);
static_assert(KP_KIND_OFFSET(kpRevoluteJoint, upperImpulse) == 112 &&
              KP_KIND_OFFSET(kpRevoluteJoint, upperAngle) == 140);
static_assert(KP_KIND_OFFSET(kpRevoluteJoint, indexA) == 144 && KP_KIND_OFFSET(kpRevoluteJoint, frameA) == 152);
static_assert(KP_KIND_OFFSET(kpRevoluteJoint, frameB) == 168 && KP_KIND_OFFSET(kpRevoluteJoint, deltaCenter) == 184);
static_assert(KP_KIND_OFFSET(kpRevoluteJoint, axialMass) == 192 &&
              KP_KIND_OFFSET(kpRevoluteJoint, springSoftness) == 196);
static_assert(KP_KIND_OFFSET(kpRevoluteJoint, enableSpring) == 208 &&
              KP_KIND_OFFSET(kpRevoluteJoint, enableLimit) == 210);

// A weld joint's record: linear and angular spring settings, their softness, and impulses whose
// linear length and angular magnitude give its force and torque.
struct kpWeldJoint {
  float linearHertz;
  float linearDampingRatio;
  float angularHertz;
  float angularDampingRatio;
  kpSoftness linearSpring;
  kpSoftness angularSpring;
  kpVec2 linearImpulse;
  float angularImpulse;
  int indexA;
  int indexB;
  kpTransform frameA;
  kpTransform frameB;
  kpVec2 deltaCenter;
  float axialMass;
};
// Four floats put linearSpring at 108, and each 12-byte kpSoftness moves the next field on by 12,
// to 120 and then 132.
static_assert(KP_KIND_OFFSET(kpWeldJoint, angularHertz) == 100 && KP_KIND_OFFSET(kpWeldJoint, linearSpring) == 108);
static_assert(KP_KIND_OFFSET(kpWeldJoint, angularSpring) == 120 && KP_KIND_OFFSET(kpWeldJoint, linearImpulse) == 132);
static_assert(KP_KIND_OFFSET(kpWeldJoint, angularImpulse) == 140 && KP_KIND_OFFSET(kpWeldJoint, indexA) == 144);
static_assert(KP_KIND_OFFSET(kpWeldJoint, frameA) == 152 && KP_KIND_OFFSET(kpWeldJoint, deltaCenter) == 184);
static_assert(KP_KIND_OFFSET(kpWeldJoint, axialMass) == 192);

// A wheel joint's record. Its force combines perpImpulse with springImpulse + lowerImpulse -
// upperImpulse, and its torque is |motorImpulse|.
struct kpWheelJoint {
  float perpImpulse;
  float motorImpulse;
  float springImpulse;
  float lowerImpulse;
  float upperImpulse;
  float maxMotorTorque;
  float motorSpeed;
  float lowerTranslation;
  float upperTranslation;
  float hertz;
  float dampingRatio;
  int indexA;
  int indexB;
  kpTransform frameA;
  kpTransform frameB;
  kpVec2 deltaCenter;
  float perpMass;
  float motorMass;
  float axialMass;
  kpSoftness springSoftness;
  uint8_t enableSpring;
  uint8_t enableMotor;
  uint8_t enableLimit;
};
static_assert(KP_KIND_OFFSET(kpWheelJoint, perpImpulse) == 92 && KP_KIND_OFFSET(kpWheelJoint, upperImpulse) == 108);
static_assert(KP_KIND_OFFSET(kpWheelJoint, dampingRatio) == 132 && KP_KIND_OFFSET(kpWheelJoint, indexA) == 136);
static_assert(KP_KIND_OFFSET(kpWheelJoint, frameA) == 144 && KP_KIND_OFFSET(kpWheelJoint, deltaCenter) == 176);
static_assert(KP_KIND_OFFSET(kpWheelJoint, perpMass) == 184 && KP_KIND_OFFSET(kpWheelJoint, axialMass) == 192);
static_assert(KP_KIND_OFFSET(kpWheelJoint, springSoftness) == 196);
// The flags follow the revolute order of spring, motor, limit, which leaves enableLimit at 210.
static_assert(KP_KIND_OFFSET(kpWheelJoint, enableSpring) == 208 && KP_KIND_OFFSET(kpWheelJoint, enableLimit) == 210);
