// Joints: the nine kinds, their definitions with defaults, creation and
// destruction, the operations every joint answers and each kind's own
// operations.
//
// Joint handles are trusted: test a kept handle with kpJoint_IsValid first.
// While the world steps, creation returns the null id, destruction does
// nothing, every kind operation does nothing and its getters return zero.
// Refused arguments are logged ("invalid input: <check> in <operation>") and
// change nothing.
#pragma once

#include <cstdint>

#include "physics/id.h"
#include "physics/math_functions.h"

typedef enum kpJointType {
  kp_distanceJoint = 0,
  kp_filterJoint = 1,  // only keeps two bodies from colliding
  kp_motorJoint = 2,
  kp_moverJoint = 3,
  kp_pogoJoint = 4,
  kp_prismaticJoint = 5,
  kp_revoluteJoint = 6,
  kp_weldJoint = 7,
  kp_wheelJoint = 8,
} kpJointType;
static_assert(sizeof(kpJointType) == 4);

// ---- Definitions -------------------------------------------------------------------------

// The member `base` of every kind's definition.
typedef struct kpJointDef {
  void* userData;
  kpBodyId bodyIdA;
  kpBodyId bodyIdB;
  kpTransform localFrameA;  // relative to body A's origin
  kpTransform localFrameB;
  float forceThreshold;  // reaction force that raises a joint event
  float torqueThreshold;
  float constraintHertz;  // stiffness of the joint's own constraint
  float constraintDampingRatio;
  float drawScale;
  bool collideConnected;
} kpJointDef;

// Keeps the distance between the two frame origins.
typedef struct kpDistanceJointDef {
  kpJointDef base;
  float length;
  bool enableSpring;  // a spring instead of a rigid length
  float lowerSpringForce;
  float upperSpringForce;
  float hertz;
  float dampingRatio;
  bool enableLimit;  // acts only on a spring joint
  float minLength;
  float maxLength;
  bool enableMotor;  // acts only on a spring joint
  float maxMotorForce;
  float motorSpeed;  // positive lengthens
  int32_t internalValue;
} kpDistanceJointDef;

// Only keeps its two bodies from colliding.
typedef struct kpFilterJointDef {
  kpJointDef base;
  int32_t internalValue;
} kpFilterJointDef;

// Drives body B relative to body A by four force-limited parts; a part with
// limit 0 (or, for a spring, hertz 0) is off.
typedef struct kpMotorJointDef {
  kpJointDef base;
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
  int32_t internalValue;
} kpMotorJointDef;

// Drives vB - vA towards a target with a force limit per world axis; no torque.
typedef struct kpMoverJointDef {
  kpJointDef base;
  kpVec2 linearVelocity;
  kpVec2 maxVelocityForce;
  int32_t internalValue;
} kpMoverJointDef;

// A spring leg along a fixed world direction, measured along frame B's y-axis;
// hertz 0 switches it off.
typedef struct kpPogoJointDef {
  kpJointDef base;
  kpVec2 normal;  // used as given: neither normalised nor rotated
  float hertz;
  float dampingRatio;
  float restLength;
  float maxTensionForce;
  float maxCompressionForce;
  float impulse;   // initial accumulated impulse
  float velocity;  // initial spring velocity
  int32_t internalValue;
} kpPogoJointDef;

// Body B slides along frame A's x-axis without turning.
typedef struct kpPrismaticJointDef {
  kpJointDef base;
  bool enableSpring;
  float hertz;
  float dampingRatio;
  float targetTranslation;
  bool enableLimit;
  float lowerTranslation;
  float upperTranslation;
  bool enableMotor;
  float maxMotorForce;
  float motorSpeed;
  int32_t internalValue;
} kpPrismaticJointDef;

// A hinge at the common origin of the two frames.
typedef struct kpRevoluteJointDef {
  kpJointDef base;
  float targetAngle;  // radians, clamped to [-pi, pi] at creation
  bool enableSpring;
  float hertz;
  float dampingRatio;
  bool enableLimit;
  float lowerAngle;  // limits are kept within [-0.99 pi, 0.99 pi]
  float upperAngle;
  bool enableMotor;
  float maxMotorTorque;
  float motorSpeed;  // radians per second
  int32_t internalValue;
} kpRevoluteJointDef;

// Holds frame B on frame A; a hertz of 0 makes that part rigid.
typedef struct kpWeldJointDef {
  kpJointDef base;
  float linearHertz;
  float angularHertz;
  float linearDampingRatio;
  float angularDampingRatio;
  int32_t internalValue;
} kpWeldJointDef;

// A suspension along frame A's x-axis with a free-turning body B.
typedef struct kpWheelJointDef {
  kpJointDef base;
  bool enableSpring;  // pulls the translation towards 0
  float hertz;
  float dampingRatio;
  bool enableLimit;
  float lowerTranslation;
  float upperTranslation;
  bool enableMotor;  // rotational
  float maxMotorTorque;
  float motorSpeed;
  int32_t internalValue;
} kpWheelJointDef;

// Every default starts from the common head: identity frames, thresholds
// FLT_MAX (never), constraint hertz 60, damping ratio 2, draw scale L.
kpDistanceJointDef kpDefaultDistanceJointDef();
kpFilterJointDef kpDefaultFilterJointDef();
kpMotorJointDef kpDefaultMotorJointDef();
kpMoverJointDef kpDefaultMoverJointDef();
kpPogoJointDef kpDefaultPogoJointDef();
kpPrismaticJointDef kpDefaultPrismaticJointDef();
kpRevoluteJointDef kpDefaultRevoluteJointDef();
kpWeldJointDef kpDefaultWeldJointDef();
kpWheelJointDef kpDefaultWheelJointDef();

// ---- Creation and destruction --------------------------------------------------------------
// The bodies must be live bodies of this world. Without collideConnected the
// contacts between the two bodies are destroyed at once.

kpJointId kpCreateDistanceJoint(kpWorldId worldId, const kpDistanceJointDef* def);
kpJointId kpCreateFilterJoint(kpWorldId worldId, const kpFilterJointDef* def);
kpJointId kpCreateMotorJoint(kpWorldId worldId, const kpMotorJointDef* def);
kpJointId kpCreateMoverJoint(kpWorldId worldId, const kpMoverJointDef* def);
kpJointId kpCreatePogoJoint(kpWorldId worldId, const kpPogoJointDef* def);
kpJointId kpCreatePrismaticJoint(kpWorldId worldId, const kpPrismaticJointDef* def);
kpJointId kpCreateRevoluteJoint(kpWorldId worldId, const kpRevoluteJointDef* def);
kpJointId kpCreateWeldJoint(kpWorldId worldId, const kpWeldJointDef* def);
kpJointId kpCreateWheelJoint(kpWorldId worldId, const kpWheelJointDef* def);
// Wakes both bodies. The handle must be live.
void kpDestroyJoint(kpJointId jointId);

// ---- Any joint -------------------------------------------------------------------------------

kpJointType kpJoint_GetType(kpJointId jointId);
kpBodyId kpJoint_GetBodyA(kpJointId jointId);
kpBodyId kpJoint_GetBodyB(kpJointId jointId);
kpWorldId kpJoint_GetWorld(kpJointId jointId);
// Frames relative to the body origins; setting one wakes nothing.
void kpJoint_SetLocalFrameA(kpJointId jointId, kpTransform localFrame);
kpTransform kpJoint_GetLocalFrameA(kpJointId jointId);
void kpJoint_SetLocalFrameB(kpJointId jointId, kpTransform localFrame);
kpTransform kpJoint_GetLocalFrameB(kpJointId jointId);
// Turning it off destroys the contacts between the bodies; turning it on lets
// new pairs form in the next step.
void kpJoint_SetCollideConnected(kpJointId jointId, bool shouldCollide);
bool kpJoint_GetCollideConnected(kpJointId jointId);
void kpJoint_SetUserData(kpJointId jointId, void* userData);
void* kpJoint_GetUserData(kpJointId jointId);
void kpJoint_WakeBodies(kpJointId jointId);
// Reaction of the last sub-step, world frame; zero for kinds without one.
kpVec2 kpJoint_GetConstraintForce(kpJointId jointId);
float kpJoint_GetConstraintTorque(kpJointId jointId);
// How far the joint is from satisfying its rigid parts, now.
float kpJoint_GetLinearSeparation(kpJointId jointId);
float kpJoint_GetAngularSeparation(kpJointId jointId);
// Stiffness of the joint's own constraint (capped at a quarter of the
// sub-step rate when solved).
void kpJoint_SetConstraintTuning(kpJointId jointId, float hertz, float dampingRatio);
void kpJoint_GetConstraintTuning(kpJointId jointId, float* hertz, float* dampingRatio);
// A joint event is raised when the reaction reaches a threshold.
void kpJoint_SetForceThreshold(kpJointId jointId, float threshold);
float kpJoint_GetForceThreshold(kpJointId jointId);
void kpJoint_SetTorqueThreshold(kpJointId jointId, float threshold);
float kpJoint_GetTorqueThreshold(kpJointId jointId);

// ---- Distance joint --------------------------------------------------------------------------
// Limits and motor act only while the spring is on.

// Clamped to [linear slop, 100000 L]; clears the spring and limit impulses.
void kpDistanceJoint_SetRestLength(kpJointId jointId, float length);
float kpDistanceJoint_GetRestLength(kpJointId jointId);
void kpDistanceJoint_EnableLimit(kpJointId jointId, bool enableLimit);
bool kpDistanceJoint_IsLimitEnabled(kpJointId jointId);
// Both clamped to [linear slop, 100000 L] and ordered.
void kpDistanceJoint_SetLimits(kpJointId jointId, float minLength, float maxLength);
float kpDistanceJoint_GetLowerLimit(kpJointId jointId);
float kpDistanceJoint_GetUpperLimit(kpJointId jointId);
float kpDistanceJoint_GetCurrentLength(kpJointId jointId);
void kpDistanceJoint_EnableSpring(kpJointId jointId, bool enableSpring);
bool kpDistanceJoint_IsSpringEnabled(kpJointId jointId);
void kpDistanceJoint_SetSpringForceRange(kpJointId jointId, float lowerForce, float upperForce);
void kpDistanceJoint_GetSpringForceRange(kpJointId jointId, float* lowerForce, float* upperForce);
void kpDistanceJoint_SetSpringHertz(kpJointId jointId, float hertz);
void kpDistanceJoint_SetSpringDampingRatio(kpJointId jointId, float dampingRatio);
float kpDistanceJoint_GetSpringHertz(kpJointId jointId);
float kpDistanceJoint_GetSpringDampingRatio(kpJointId jointId);
float kpDistanceJoint_GetSpringForce(kpJointId jointId);
void kpDistanceJoint_EnableMotor(kpJointId jointId, bool enableMotor);
bool kpDistanceJoint_IsMotorEnabled(kpJointId jointId);
void kpDistanceJoint_SetTargetMotorSpeed(kpJointId jointId, float motorSpeed);
float kpDistanceJoint_GetTargetMotorSpeed(kpJointId jointId);
float kpDistanceJoint_GetCurrentMotorForce(kpJointId jointId);
void kpDistanceJoint_SetMaxMotorForce(kpJointId jointId, float force);
float kpDistanceJoint_GetMaxMotorForce(kpJointId jointId);

// ---- Motor joint -----------------------------------------------------------------------------

void kpMotorJoint_SetLinearVelocity(kpJointId jointId, kpVec2 velocity);
kpVec2 kpMotorJoint_GetLinearVelocity(kpJointId jointId);
void kpMotorJoint_SetAngularVelocity(kpJointId jointId, float velocity);
float kpMotorJoint_GetAngularVelocity(kpJointId jointId);
void kpMotorJoint_SetMaxVelocityTorque(kpJointId jointId, float maxTorque);
float kpMotorJoint_GetMaxVelocityTorque(kpJointId jointId);
void kpMotorJoint_SetMaxVelocityForce(kpJointId jointId, float maxForce);
float kpMotorJoint_GetMaxVelocityForce(kpJointId jointId);
void kpMotorJoint_SetLinearHertz(kpJointId jointId, float hertz);
float kpMotorJoint_GetLinearHertz(kpJointId jointId);
void kpMotorJoint_SetLinearDampingRatio(kpJointId jointId, float damping);
float kpMotorJoint_GetLinearDampingRatio(kpJointId jointId);
void kpMotorJoint_SetAngularHertz(kpJointId jointId, float hertz);
float kpMotorJoint_GetAngularHertz(kpJointId jointId);
void kpMotorJoint_SetAngularDampingRatio(kpJointId jointId, float damping);
float kpMotorJoint_GetAngularDampingRatio(kpJointId jointId);
// A negative limit is stored as 0.
void kpMotorJoint_SetMaxSpringForce(kpJointId jointId, float maxForce);
float kpMotorJoint_GetMaxSpringForce(kpJointId jointId);
void kpMotorJoint_SetMaxSpringTorque(kpJointId jointId, float maxTorque);
float kpMotorJoint_GetMaxSpringTorque(kpJointId jointId);

// ---- Mover joint -----------------------------------------------------------------------------

void kpMoverJoint_SetLinearVelocity(kpJointId jointId, kpVec2 velocity);
kpVec2 kpMoverJoint_GetLinearVelocity(kpJointId jointId);
void kpMoverJoint_SetMaxVelocityForce(kpJointId jointId, kpVec2 maxForce);
kpVec2 kpMoverJoint_GetMaxVelocityForce(kpJointId jointId);

// ---- Pogo joint ------------------------------------------------------------------------------
// The setters take any valid float, unlike the definition.

void kpPogoJoint_SetRestLength(kpJointId jointId, float length);
float kpPogoJoint_GetRestLength(kpJointId jointId);
void kpPogoJoint_SetSpringHertz(kpJointId jointId, float hertz);
float kpPogoJoint_GetSpringHertz(kpJointId jointId);
void kpPogoJoint_SetSpringDampingRatio(kpJointId jointId, float dampingRatio);
float kpPogoJoint_GetSpringDampingRatio(kpJointId jointId);
// Length now, along frame B's y-axis.
float kpPogoJoint_GetCurrentLength(kpJointId jointId);
float kpPogoJoint_GetImpulse(kpJointId jointId);
// The spring's own velocity.
float kpPogoJoint_GetCurrentSpeed(kpJointId jointId);

// ---- Prismatic joint -------------------------------------------------------------------------

void kpPrismaticJoint_EnableSpring(kpJointId jointId, bool enableSpring);
bool kpPrismaticJoint_IsSpringEnabled(kpJointId jointId);
void kpPrismaticJoint_SetSpringHertz(kpJointId jointId, float hertz);
float kpPrismaticJoint_GetSpringHertz(kpJointId jointId);
void kpPrismaticJoint_SetSpringDampingRatio(kpJointId jointId, float dampingRatio);
float kpPrismaticJoint_GetSpringDampingRatio(kpJointId jointId);
void kpPrismaticJoint_SetTargetTranslation(kpJointId jointId, float translation);
float kpPrismaticJoint_GetTargetTranslation(kpJointId jointId);
void kpPrismaticJoint_EnableLimit(kpJointId jointId, bool enableLimit);
bool kpPrismaticJoint_IsLimitEnabled(kpJointId jointId);
float kpPrismaticJoint_GetLowerLimit(kpJointId jointId);
float kpPrismaticJoint_GetUpperLimit(kpJointId jointId);
// Ordered, not clamped.
void kpPrismaticJoint_SetLimits(kpJointId jointId, float lower, float upper);
void kpPrismaticJoint_EnableMotor(kpJointId jointId, bool enableMotor);
bool kpPrismaticJoint_IsMotorEnabled(kpJointId jointId);
void kpPrismaticJoint_SetTargetMotorSpeed(kpJointId jointId, float motorSpeed);
float kpPrismaticJoint_GetTargetMotorSpeed(kpJointId jointId);
void kpPrismaticJoint_SetMaxMotorForce(kpJointId jointId, float force);
float kpPrismaticJoint_GetMaxMotorForce(kpJointId jointId);
float kpPrismaticJoint_GetCurrentMotorForce(kpJointId jointId);
float kpPrismaticJoint_GetCurrentTranslation(kpJointId jointId);
// Reads the records directly, also while the world steps: never call it from
// a step's callbacks.
float kpPrismaticJoint_GetCurrentSpeed(kpJointId jointId);

// ---- Revolute joint --------------------------------------------------------------------------

void kpRevoluteJoint_EnableSpring(kpJointId jointId, bool enableSpring);
bool kpRevoluteJoint_IsSpringEnabled(kpJointId jointId);
void kpRevoluteJoint_SetSpringHertz(kpJointId jointId, float hertz);
float kpRevoluteJoint_GetSpringHertz(kpJointId jointId);
void kpRevoluteJoint_SetSpringDampingRatio(kpJointId jointId, float dampingRatio);
float kpRevoluteJoint_GetSpringDampingRatio(kpJointId jointId);
// Stored as given; the spring wraps its error into about [-pi, pi].
void kpRevoluteJoint_SetTargetAngle(kpJointId jointId, float angle);
float kpRevoluteJoint_GetTargetAngle(kpJointId jointId);
void kpRevoluteJoint_EnableLimit(kpJointId jointId, bool enableLimit);
bool kpRevoluteJoint_IsLimitEnabled(kpJointId jointId);
float kpRevoluteJoint_GetLowerLimit(kpJointId jointId);
float kpRevoluteJoint_GetUpperLimit(kpJointId jointId);
// Ordered and clamped to [-0.99 pi, 0.99 pi].
void kpRevoluteJoint_SetLimits(kpJointId jointId, float lower, float upper);
void kpRevoluteJoint_EnableMotor(kpJointId jointId, bool enableMotor);
bool kpRevoluteJoint_IsMotorEnabled(kpJointId jointId);
void kpRevoluteJoint_SetTargetMotorSpeed(kpJointId jointId, float motorSpeed);
float kpRevoluteJoint_GetTargetMotorSpeed(kpJointId jointId);
void kpRevoluteJoint_SetMaxMotorTorque(kpJointId jointId, float torque);
float kpRevoluteJoint_GetMaxMotorTorque(kpJointId jointId);
// Angle of frame B relative to frame A, in (-pi, pi].
float kpRevoluteJoint_GetCurrentAngle(kpJointId jointId);
// wB - wA; a body that is not awake counts as still.
float kpRevoluteJoint_GetCurrentSpeed(kpJointId jointId);
float kpRevoluteJoint_GetCurrentMotorTorque(kpJointId jointId);

// ---- Weld joint ------------------------------------------------------------------------------

void kpWeldJoint_SetLinearHertz(kpJointId jointId, float hertz);
float kpWeldJoint_GetLinearHertz(kpJointId jointId);
void kpWeldJoint_SetLinearDampingRatio(kpJointId jointId, float dampingRatio);
float kpWeldJoint_GetLinearDampingRatio(kpJointId jointId);
void kpWeldJoint_SetAngularHertz(kpJointId jointId, float hertz);
float kpWeldJoint_GetAngularHertz(kpJointId jointId);
void kpWeldJoint_SetAngularDampingRatio(kpJointId jointId, float dampingRatio);
float kpWeldJoint_GetAngularDampingRatio(kpJointId jointId);

// ---- Wheel joint -----------------------------------------------------------------------------

void kpWheelJoint_EnableSpring(kpJointId jointId, bool enableSpring);
bool kpWheelJoint_IsSpringEnabled(kpJointId jointId);
void kpWheelJoint_SetSpringHertz(kpJointId jointId, float hertz);
float kpWheelJoint_GetSpringHertz(kpJointId jointId);
void kpWheelJoint_SetSpringDampingRatio(kpJointId jointId, float dampingRatio);
float kpWheelJoint_GetSpringDampingRatio(kpJointId jointId);
void kpWheelJoint_EnableLimit(kpJointId jointId, bool enableLimit);
bool kpWheelJoint_IsLimitEnabled(kpJointId jointId);
float kpWheelJoint_GetLowerLimit(kpJointId jointId);
float kpWheelJoint_GetUpperLimit(kpJointId jointId);
// Ordered, not clamped.
void kpWheelJoint_SetLimits(kpJointId jointId, float lower, float upper);
void kpWheelJoint_EnableMotor(kpJointId jointId, bool enableMotor);
bool kpWheelJoint_IsMotorEnabled(kpJointId jointId);
void kpWheelJoint_SetTargetMotorSpeed(kpJointId jointId, float motorSpeed);
float kpWheelJoint_GetTargetMotorSpeed(kpJointId jointId);
void kpWheelJoint_SetMaxMotorTorque(kpJointId jointId, float torque);
float kpWheelJoint_GetMaxMotorTorque(kpJointId jointId);
float kpWheelJoint_GetCurrentMotorTorque(kpJointId jointId);
