// The recorded operations of each joint kind that are more than a field:
// the creators and the accessors with logic of their own.
#include <cfloat>
#include <cstring>

#include "physics/io/recording.h"
#include "physics/joints/joint.h"
#include "physics/joints/joint_solver.h"
#include "physics/world/body.h"
#include "physics/world/world.h"

namespace {

// The kind's record of the joint, or null for a stale id or another kind.
// The macro defines functions, which take no parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define KP_KIND_OF(Kind, kind) \
  [[maybe_unused]] kp##Kind##Joint* Kind##Of(kpJointId jointId) { \
    kpJointSim* sim = kpGetJointSimCheckType(jointId, kp_##kind##Joint); \
    return sim == nullptr ? nullptr : &sim->kind##Joint; \
  }
// Each row defines a function such as DistanceOf. It asks kpGetJointSimCheckType for the joint's
// sim and returns the address of that kind's member, or null when the lookup yields null.
// [[maybe_unused]] lets rows whose function no setter here calls compile without a warning.
KP_KIND_OF(Distance, distance)
KP_KIND_OF(Motor, motor)
KP_KIND_OF(Mover, mover)
KP_KIND_OF(Pogo, pogo)
KP_KIND_OF(Prismatic, prismatic)
KP_KIND_OF(Revolute, revolute)
KP_KIND_OF(Weld, weld)
KP_KIND_OF(Wheel, wheel)
#undef KP_KIND_OF
// NOLINTEND(bugprone-macro-parentheses)

}  // namespace

// ---- Distance ------------------------------------------------------------

kpJointId kpCreateDistanceJoint(kpWorldId worldId, const kpDistanceJointDef* def) {
  // The operation name is held once and passed to every check, so each message names
  // kpCreateDistanceJoint. The checks are joined by ||, so evaluation stops at the first one that
  // fails and later fields are not examined.
  const char* op = "kpCreateDistanceJoint";
  // All checks run before the world is looked up, so a refused def returns the null id with
  // nothing created and nothing recorded. The length must also be positive, while the limits,
  // spring and motor values only need to pass kpIsValidFloat.
  if (kpCheckFails(kpIsValidJointDef(&def->base), "kpIsValidJointDef( &def->base )", op) ||
      kpCheckFails(kpIsValidFloat(def->length) && def->length > 0.0f,
                   "kpIsValidFloat( def->length ) && def->length > 0.0f", op) ||
      kpCheckFails(kpIsValidFloat(def->hertz), "kpIsValidFloat( def->hertz )", op) ||
      kpCheckFails(kpIsValidFloat(def->dampingRatio), "kpIsValidFloat( def->dampingRatio )", op) ||
      kpCheckFails(kpIsValidFloat(def->minLength), "kpIsValidFloat( def->minLength )", op) ||
      kpCheckFails(kpIsValidFloat(def->maxLength), "kpIsValidFloat( def->maxLength )", op) ||
      kpCheckFails(kpIsValidFloat(def->maxMotorForce), "kpIsValidFloat( def->maxMotorForce )", op) ||
      kpCheckFails(kpIsValidFloat(def->motorSpeed), "kpIsValidFloat( def->motorSpeed )", op) ||
      kpCheckFails(kpIsValidFloat(def->lowerSpringForce), "kpIsValidFloat( def->lowerSpringForce )", op) ||
      kpCheckFails(kpIsValidFloat(def->upperSpringForce), "kpIsValidFloat( def->upperSpringForce )", op)) {
    return kp_nullJointId;
  }
  kpWorld* world = kpGetWorldFromId(worldId);
  // A locked world refuses creation the same way, returning the null id before kpCreateJoint runs
  // and before any record is written.
  if (world->locked) return kp_nullJointId;

  // kpCreateJoint does the work shared by every kind from def->base and tags the joint as a
  // distance joint. The pair gives both the joint and its sim, whose distanceJoint member is
  // filled in below.
  kpJointPair pair = kpCreateJoint(world, &def->base, kp_distanceJoint);
  kpDistanceJoint& joint = pair.jointSim->distanceJoint;
  // Zeroing the kind's record first means every field not copied from the def below starts at
  // zero. This includes the impulses that kpDistanceJoint_SetRestLength later resets.
  memset(static_cast<void*>(&joint), 0, sizeof(joint));
  float slop = kpLinearSlop();
  // The length is raised to at least the linear slop, so a positive def length smaller than the
  // slop is stored as the slop itself.
  joint.length = kpMaxFloat(def->length, slop);
  joint.hertz = def->hertz;
  joint.dampingRatio = def->dampingRatio;
  // minLength is likewise raised to the slop, and maxLength takes the larger of the def's two
  // limits. A def with minLength 5 and maxLength 2 therefore stores maxLength 5.
  joint.minLength = kpMaxFloat(def->minLength, slop);
  joint.maxLength = kpMaxFloat(def->minLength, def->maxLength);
  joint.maxMotorForce = def->maxMotorForce;
  joint.motorSpeed = def->motorSpeed;
  joint.enableSpring = def->enableSpring;
  joint.enableLimit = def->enableLimit;
  joint.enableMotor = def->enableMotor;
  // The spring force bounds are stored in order whichever way the def gives them: lower -3 and
  // upper 1 stay as they are, while lower 4 and upper -2 become -2 and 4.
  joint.lowerSpringForce = kpMinFloat(def->lowerSpringForce, def->upperSpringForce);
  joint.upperSpringForce = kpMaxFloat(def->lowerSpringForce, def->upperSpringForce);
  // The public id is built from the world and the joint's index. The record is written only after
  // creation has succeeded, carries that id, and the same id is returned.
  kpJointId id = kpMakeJointId(world, pair.joint->jointId);
  KP_RECORD_RET(world, CreateDistanceJoint, worldId, def, id);
  return id;
}

void kpDistanceJoint_SetRestLength(kpJointId jointId, float length) {
  // An invalid length is refused before recording, so the record holds only calls that passed this
  // check.
  if (kpCheckFails(kpIsValidFloat(length), "kpIsValidFloat( length )", "kpDistanceJoint_SetRestLength")) return;
  // Recording comes before the kind lookup below. That lookup returns null for a stale id or a
  // joint of another kind, and then nothing is changed.
  KP_RECORD_JOINT(jointId, DistanceJointSetRestLength, jointId, length);
  kpDistanceJoint* joint = DistanceOf(jointId);
  if (joint == nullptr) return;
  // The length is clamped to the range from the linear slop to kpHuge, so a request of -1 becomes
  // the slop.
  joint->length = kpClampFloat(length, kpLinearSlop(), kpHuge());
  // Changing the length drops the impulses gathered so far, so all three accumulated impulses
  // start again from zero instead of carrying over from the old length.
  joint->impulse = 0.0f;
  joint->lowerImpulse = 0.0f;
  joint->upperImpulse = 0.0f;
}

void kpDistanceJoint_SetLimits(kpJointId jointId, float minLength, float maxLength) {
  if (kpCheckFails(kpIsValidFloat(minLength), "kpIsValidFloat( minLength )", "kpDistanceJoint_SetLimits") ||
      kpCheckFails(kpIsValidFloat(maxLength), "kpIsValidFloat( maxLength )", "kpDistanceJoint_SetLimits")) {
    return;
  }
  // Both values are checked before anything is recorded, and a refusal of either leaves both the
  // joint and the record untouched.
  KP_RECORD_JOINT(jointId, DistanceJointSetLimits, jointId, minLength, maxLength);
  kpDistanceJoint* joint = DistanceOf(jointId);
  if (joint == nullptr) return;
  // Each bound is clamped to the range from the slop to kpHuge before the two are ordered. A call
  // with 3 and 1 stores minLength 1 and maxLength 3, and any negative bound becomes the slop.
  float lower = kpClampFloat(minLength, kpLinearSlop(), kpHuge());
  float upper = kpClampFloat(maxLength, kpLinearSlop(), kpHuge());
  joint->minLength = kpMinFloat(lower, upper);
  joint->maxLength = kpMaxFloat(lower, upper);
}

void kpDistanceJoint_SetSpringForceRange(kpJointId jointId, float lowerForce, float upperForce) {
  if (kpCheckFails(kpIsValidFloat(lowerForce), "kpIsValidFloat( lowerForce )", "kpDistanceJoint_SetSpringForceRange") ||
      kpCheckFails(kpIsValidFloat(upperForce), "kpIsValidFloat( upperForce )", "kpDistanceJoint_SetSpringForceRange")) {
    return;
  }
  KP_RECORD_JOINT(jointId, DistanceJointSetSpringForceRange, jointId, lowerForce, upperForce);
  kpDistanceJoint* joint = DistanceOf(jointId);
  if (joint == nullptr) return;
  // The force bounds are ordered but not clamped, so negative values are kept: 5 and -5 store
  // lower -5 and upper 5.
  joint->lowerSpringForce = kpMinFloat(lowerForce, upperForce);
  joint->upperSpringForce = kpMaxFloat(lowerForce, upperForce);
}

// ---- Motor ---------------------------------------------------------------

kpJointId kpCreateMotorJoint(kpWorldId worldId, const kpMotorJointDef* def) {
  const char* op = "kpCreateMotorJoint";
  // The motor def gets validity checks only, with no value required to be positive or
  // non-negative. linearVelocity is checked as a vector, and a refused def returns the null id
  // without creating or recording a joint.
  if (kpCheckFails(kpIsValidJointDef(&def->base), "kpIsValidJointDef( &def->base )", op) ||
      kpCheckFails(kpIsValidVec2(def->linearVelocity), "kpIsValidVec2( def->linearVelocity )", op) ||
      kpCheckFails(kpIsValidFloat(def->maxVelocityForce), "kpIsValidFloat( def->maxVelocityForce )", op) ||
      kpCheckFails(kpIsValidFloat(def->angularVelocity), "kpIsValidFloat( def->angularVelocity )", op) ||
      kpCheckFails(kpIsValidFloat(def->maxVelocityTorque), "kpIsValidFloat( def->maxVelocityTorque )", op) ||
      kpCheckFails(kpIsValidFloat(def->linearHertz), "kpIsValidFloat( def->linearHertz )", op) ||
      kpCheckFails(kpIsValidFloat(def->linearDampingRatio), "kpIsValidFloat( def->linearDampingRatio )", op) ||
      kpCheckFails(kpIsValidFloat(def->maxSpringForce), "kpIsValidFloat( def->maxSpringForce )", op) ||
      kpCheckFails(kpIsValidFloat(def->angularHertz), "kpIsValidFloat( def->angularHertz )", op) ||
      kpCheckFails(kpIsValidFloat(def->angularDampingRatio), "kpIsValidFloat( def->angularDampingRatio )", op) ||
      kpCheckFails(kpIsValidFloat(def->maxSpringTorque), "kpIsValidFloat( def->maxSpringTorque )", op)) {
    return kp_nullJointId;
  }
  kpWorld* world = kpGetWorldFromId(worldId);
  if (world->locked) return kp_nullJointId;

  kpJointPair pair = kpCreateJoint(world, &def->base, kp_motorJoint);
  kpMotorJoint& joint = pair.jointSim->motorJoint;
  // After zeroing, the ten def values are copied as given, with none of the clamping or reordering
  // the distance joint applies.
  memset(static_cast<void*>(&joint), 0, sizeof(joint));
  joint.linearVelocity = def->linearVelocity;
  joint.maxVelocityForce = def->maxVelocityForce;
  joint.angularVelocity = def->angularVelocity;
  joint.maxVelocityTorque = def->maxVelocityTorque;
  joint.linearHertz = def->linearHertz;
  joint.linearDampingRatio = def->linearDampingRatio;
  joint.maxSpringForce = def->maxSpringForce;
  joint.angularHertz = def->angularHertz;
  joint.angularDampingRatio = def->angularDampingRatio;
  joint.maxSpringTorque = def->maxSpringTorque;
  kpJointId id = kpMakeJointId(world, pair.joint->jointId);
  KP_RECORD_RET(world, CreateMotorJoint, worldId, def, id);
  return id;
}

void kpMotorJoint_SetMaxSpringForce(kpJointId jointId, float maxForce) {
  if (kpCheckFails(kpIsValidFloat(maxForce), "kpIsValidFloat( maxForce )", "kpMotorJoint_SetMaxSpringForce")) return;
  KP_RECORD_JOINT(jointId, MotorJointSetMaxSpringForce, jointId, maxForce);
  // A negative force is stored as zero, so -3 becomes 0. The assignment runs only when MotorOf
  // finds a motor joint for the id, so a stale id or a joint of another kind changes nothing.
  if (kpMotorJoint* joint = MotorOf(jointId)) joint->maxSpringForce = maxForce < 0.0f ? 0.0f : maxForce;
}

void kpMotorJoint_SetMaxSpringTorque(kpJointId jointId, float maxTorque) {
  if (kpCheckFails(kpIsValidFloat(maxTorque), "kpIsValidFloat( maxTorque )", "kpMotorJoint_SetMaxSpringTorque")) return;
  KP_RECORD_JOINT(jointId, MotorJointSetMaxSpringTorque, jointId, maxTorque);
  // The torque follows the same rule: a negative value such as -0.5 is stored as 0, and any other
  // value is stored as given.
  if (kpMotorJoint* joint = MotorOf(jointId)) joint->maxSpringTorque = maxTorque < 0.0f ? 0.0f : maxTorque;
}

// ---- Mover ---------------------------------------------------------------

kpJointId kpCreateMoverJoint(kpWorldId worldId, const kpMoverJointDef* def) {
  const char* op = "kpCreateMoverJoint";
  // Both fields of the mover def are vectors, maxVelocityForce included, so each is checked with
  // kpIsValidVec2.
  if (kpCheckFails(kpIsValidJointDef(&def->base), "kpIsValidJointDef( &def->base )", op) ||
      kpCheckFails(kpIsValidVec2(def->linearVelocity), "kpIsValidVec2( def->linearVelocity )", op) ||
      kpCheckFails(kpIsValidVec2(def->maxVelocityForce), "kpIsValidVec2( def->maxVelocityForce )", op)) {
    return kp_nullJointId;
  }
  kpWorld* world = kpGetWorldFromId(worldId);
  if (world->locked) return kp_nullJointId;

  kpJointPair pair = kpCreateJoint(world, &def->base, kp_moverJoint);
  kpMoverJoint& joint = pair.jointSim->moverJoint;
  // The mover stores only its two vectors, and the rest of its record keeps the zeros from the
  // memset.
  memset(static_cast<void*>(&joint), 0, sizeof(joint));
  joint.linearVelocity = def->linearVelocity;
  joint.maxVelocityForce = def->maxVelocityForce;
  kpJointId id = kpMakeJointId(world, pair.joint->jointId);
  KP_RECORD_RET(world, CreateMoverJoint, worldId, def, id);
  return id;
}

// ---- Pogo ----------------------------------------------------------------

kpJointId kpCreatePogoJoint(kpWorldId worldId, const kpPogoJointDef* def) {
  const char* op = "kpCreatePogoJoint";
  // Unlike the earlier kinds, the pogo def is range-checked too. restLength, hertz, dampingRatio
  // and both force caps must be zero or more, while impulse and velocity may be any valid float,
  // negatives included.
  if (kpCheckFails(kpIsValidJointDef(&def->base), "kpIsValidJointDef( &def->base )", op) ||
      kpCheckFails(kpIsValidVec2(def->normal), "kpIsValidVec2( def->normal )", op) ||
      kpCheckFails(kpIsValidFloat(def->restLength) && def->restLength >= 0.0f,
                   "kpIsValidFloat( def->restLength ) && def->restLength >= 0.0f", op) ||
      kpCheckFails(kpIsValidFloat(def->hertz) && def->hertz >= 0.0f,
                   "kpIsValidFloat( def->hertz ) && def->hertz >= 0.0f", op) ||
      kpCheckFails(kpIsValidFloat(def->dampingRatio) && def->dampingRatio >= 0.0f,
                   "kpIsValidFloat( def->dampingRatio ) && def->dampingRatio >= 0.0f", op) ||
      kpCheckFails(kpIsValidFloat(def->maxTensionForce) && def->maxTensionForce >= 0.0f,
                   "kpIsValidFloat( def->maxTensionForce ) && def->maxTensionForce >= 0.0f", op) ||
      kpCheckFails(kpIsValidFloat(def->maxCompressionForce) && def->maxCompressionForce >= 0.0f,
                   "kpIsValidFloat( def->maxCompressionForce ) && def->maxCompressionForce >= 0.0f", op) ||
      kpCheckFails(kpIsValidFloat(def->impulse), "kpIsValidFloat( def->impulse )", op) ||
      kpCheckFails(kpIsValidFloat(def->velocity), "kpIsValidFloat( def->velocity )", op)) {
    return kp_nullJointId;
  }
  kpWorld* world = kpGetWorldFromId(worldId);
  if (world->locked) return kp_nullJointId;

  kpJointPair pair = kpCreateJoint(world, &def->base, kp_pogoJoint);
  kpPogoJoint& joint = pair.jointSim->pogoJoint;
  // impulse and velocity are copied from the def after the memset. A pogo joint can therefore
  // start with nonzero values in these fields, where the other kinds here leave their impulses at
  // zero.
  memset(static_cast<void*>(&joint), 0, sizeof(joint));
  joint.normal = def->normal;
  joint.restLength = def->restLength;
  joint.hertz = def->hertz;
  joint.dampingRatio = def->dampingRatio;
  joint.maxTensionForce = def->maxTensionForce;
  joint.maxCompressionForce = def->maxCompressionForce;
  joint.impulse = def->impulse;
  joint.velocity = def->velocity;
  kpJointId id = kpMakeJointId(world, pair.joint->jointId);
  KP_RECORD_RET(world, CreatePogoJoint, worldId, def, id);
  return id;
}

// ---- Prismatic -----------------------------------------------------------

kpJointId kpCreatePrismaticJoint(kpWorldId worldId, const kpPrismaticJointDef* def) {
  const char* op = "kpCreatePrismaticJoint";
  // No range checks are made here; the translation limits may come in either order and are sorted
  // below.
  if (kpCheckFails(kpIsValidJointDef(&def->base), "kpIsValidJointDef( &def->base )", op) ||
      kpCheckFails(kpIsValidFloat(def->hertz), "kpIsValidFloat( def->hertz )", op) ||
      kpCheckFails(kpIsValidFloat(def->dampingRatio), "kpIsValidFloat( def->dampingRatio )", op) ||
      kpCheckFails(kpIsValidFloat(def->targetTranslation), "kpIsValidFloat( def->targetTranslation )", op) ||
      kpCheckFails(kpIsValidFloat(def->lowerTranslation), "kpIsValidFloat( def->lowerTranslation )", op) ||
      kpCheckFails(kpIsValidFloat(def->upperTranslation), "kpIsValidFloat( def->upperTranslation )", op) ||
      kpCheckFails(kpIsValidFloat(def->maxMotorForce), "kpIsValidFloat( def->maxMotorForce )", op) ||
      kpCheckFails(kpIsValidFloat(def->motorSpeed), "kpIsValidFloat( def->motorSpeed )", op)) {
    return kp_nullJointId;
  }
  kpWorld* world = kpGetWorldFromId(worldId);
  if (world->locked) return kp_nullJointId;

  kpJointPair pair = kpCreateJoint(world, &def->base, kp_prismaticJoint);
  kpPrismaticJoint& joint = pair.jointSim->prismaticJoint;
  memset(static_cast<void*>(&joint), 0, sizeof(joint));
  joint.hertz = def->hertz;
  joint.dampingRatio = def->dampingRatio;
  joint.targetTranslation = def->targetTranslation;
  // The limits are stored in order, so a def with lower 2 and upper -1 stores lowerTranslation -1
  // and upperTranslation 2. targetTranslation is not compared with them.
  joint.lowerTranslation = kpMinFloat(def->lowerTranslation, def->upperTranslation);
  joint.upperTranslation = kpMaxFloat(def->lowerTranslation, def->upperTranslation);
  joint.maxMotorForce = def->maxMotorForce;
  joint.motorSpeed = def->motorSpeed;
  // The three enable flags are copied as given, and the limits above are stored even when
  // enableLimit is false.
  joint.enableSpring = def->enableSpring;
  joint.enableLimit = def->enableLimit;
  joint.enableMotor = def->enableMotor;
  kpJointId id = kpMakeJointId(world, pair.joint->jointId);
  KP_RECORD_RET(world, CreatePrismaticJoint, worldId, def, id);
  return id;
}

// ---- Revolute ------------------------------------------------------------

kpJointId kpCreateRevoluteJoint(kpWorldId worldId, const kpRevoluteJointDef* def) {
  const char* op = "kpCreateRevoluteJoint";
  if (kpCheckFails(kpIsValidJointDef(&def->base), "kpIsValidJointDef( &def->base )", op) ||
      kpCheckFails(kpIsValidFloat(def->targetAngle), "kpIsValidFloat( def->targetAngle )", op) ||
      kpCheckFails(kpIsValidFloat(def->hertz), "kpIsValidFloat( def->hertz )", op) ||
      kpCheckFails(kpIsValidFloat(def->dampingRatio), "kpIsValidFloat( def->dampingRatio )", op) ||
      kpCheckFails(kpIsValidFloat(def->lowerAngle), "kpIsValidFloat( def->lowerAngle )", op) ||
      kpCheckFails(kpIsValidFloat(def->upperAngle), "kpIsValidFloat( def->upperAngle )", op) ||
      kpCheckFails(kpIsValidFloat(def->maxMotorTorque), "kpIsValidFloat( def->maxMotorTorque )", op) ||
      kpCheckFails(kpIsValidFloat(def->motorSpeed), "kpIsValidFloat( def->motorSpeed )", op)) {
    return kp_nullJointId;
  }
  kpWorld* world = kpGetWorldFromId(worldId);
  if (world->locked) return kp_nullJointId;

  kpJointPair pair = kpCreateJoint(world, &def->base, kp_revoluteJoint);
  kpRevoluteJoint& joint = pair.jointSim->revoluteJoint;
  memset(static_cast<void*>(&joint), 0, sizeof(joint));
  // The target angle is clamped to the range from -kpPi to kpPi, so a target of 4 is stored as
  // kpPi and -4 as -kpPi.
  joint.targetAngle = kpClampFloat(def->targetAngle, -kpPi, kpPi);
  joint.hertz = def->hertz;
  joint.dampingRatio = def->dampingRatio;
  // The angle limits are ordered first and each is then clamped to plus or minus
  // kpRevoluteLimitBound. A lower of 1 and an upper of -1 store -1 and 1 when both lie within the
  // bound.
  joint.lowerAngle =
      kpClampFloat(kpMinFloat(def->lowerAngle, def->upperAngle), -kpRevoluteLimitBound, kpRevoluteLimitBound);
  joint.upperAngle =
      kpClampFloat(kpMaxFloat(def->lowerAngle, def->upperAngle), -kpRevoluteLimitBound, kpRevoluteLimitBound);
  joint.maxMotorTorque = def->maxMotorTorque;
  joint.motorSpeed = def->motorSpeed;
  joint.enableSpring = def->enableSpring;
  joint.enableLimit = def->enableLimit;
  joint.enableMotor = def->enableMotor;
  kpJointId id = kpMakeJointId(world, pair.joint->jointId);
  KP_RECORD_RET(world, CreateRevoluteJoint, worldId, def, id);
  return id;
}

void kpRevoluteJoint_SetLimits(kpJointId jointId, float lower, float upper) {
  if (kpCheckFails(kpIsValidFloat(lower), "kpIsValidFloat( lower )", "kpRevoluteJoint_SetLimits") ||
      kpCheckFails(kpIsValidFloat(upper), "kpIsValidFloat( upper )", "kpRevoluteJoint_SetLimits")) {
    return;
  }
  // The call is recorded after both values pass and before the revolute lookup. A stale id or a
  // joint of another kind then returns without any change.
  KP_RECORD_JOINT(jointId, RevoluteJointSetLimits, jointId, lower, upper);
  kpRevoluteJoint* joint = RevoluteOf(jointId);
  if (joint == nullptr) return;
  // The ordering and clamping match those at creation, so limits set here keep the same bound as
  // limits taken from the def.
  joint->lowerAngle = kpClampFloat(kpMinFloat(lower, upper), -kpRevoluteLimitBound, kpRevoluteLimitBound);
  joint->upperAngle = kpClampFloat(kpMaxFloat(lower, upper), -kpRevoluteLimitBound, kpRevoluteLimitBound);
}

// ---- Weld ----------------------------------------------------------------

kpJointId kpCreateWeldJoint(kpWorldId worldId, const kpWeldJointDef* def) {
  const char* op = "kpCreateWeldJoint";
  // Only validity is checked for the weld's four spring values, and they are stored below exactly
  // as given.
  if (kpCheckFails(kpIsValidJointDef(&def->base), "kpIsValidJointDef( &def->base )", op) ||
      kpCheckFails(kpIsValidFloat(def->linearHertz), "kpIsValidFloat( def->linearHertz )", op) ||
      kpCheckFails(kpIsValidFloat(def->angularHertz), "kpIsValidFloat( def->angularHertz )", op) ||
      kpCheckFails(kpIsValidFloat(def->linearDampingRatio), "kpIsValidFloat( def->linearDampingRatio )", op) ||
      kpCheckFails(kpIsValidFloat(def->angularDampingRatio), "kpIsValidFloat( def->angularDampingRatio )", op)) {
    return kp_nullJointId;
  }
  kpWorld* world = kpGetWorldFromId(worldId);
  if (world->locked) return kp_nullJointId;

  kpJointPair pair = kpCreateJoint(world, &def->base, kp_weldJoint);
  kpWeldJoint& joint = pair.jointSim->weldJoint;
  memset(static_cast<void*>(&joint), 0, sizeof(joint));
  joint.linearHertz = def->linearHertz;
  joint.linearDampingRatio = def->linearDampingRatio;
  joint.angularHertz = def->angularHertz;
  joint.angularDampingRatio = def->angularDampingRatio;
  kpJointId id = kpMakeJointId(world, pair.joint->jointId);
  KP_RECORD_RET(world, CreateWeldJoint, worldId, def, id);
  return id;
}

// ---- Wheel ---------------------------------------------------------------

kpJointId kpCreateWheelJoint(kpWorldId worldId, const kpWheelJointDef* def) {
  const char* op = "kpCreateWheelJoint";
  // The wheel def gets validity checks only, and its translation limits are sorted below as for
  // the prismatic joint.
  if (kpCheckFails(kpIsValidJointDef(&def->base), "kpIsValidJointDef( &def->base )", op) ||
      kpCheckFails(kpIsValidFloat(def->hertz), "kpIsValidFloat( def->hertz )", op) ||
      kpCheckFails(kpIsValidFloat(def->dampingRatio), "kpIsValidFloat( def->dampingRatio )", op) ||
      kpCheckFails(kpIsValidFloat(def->lowerTranslation), "kpIsValidFloat( def->lowerTranslation )", op) ||
      kpCheckFails(kpIsValidFloat(def->upperTranslation), "kpIsValidFloat( def->upperTranslation )", op) ||
      kpCheckFails(kpIsValidFloat(def->maxMotorTorque), "kpIsValidFloat( def->maxMotorTorque )", op) ||
      kpCheckFails(kpIsValidFloat(def->motorSpeed), "kpIsValidFloat( def->motorSpeed )", op)) {
    return kp_nullJointId;
  }
  kpWorld* world = kpGetWorldFromId(worldId);
  if (world->locked) return kp_nullJointId;

  kpJointPair pair = kpCreateJoint(world, &def->base, kp_wheelJoint);
  kpWheelJoint& joint = pair.jointSim->wheelJoint;
  memset(static_cast<void*>(&joint), 0, sizeof(joint));
  joint.maxMotorTorque = def->maxMotorTorque;
  joint.motorSpeed = def->motorSpeed;
  // The translation limits are stored in order, so 0.5 and -0.5 become -0.5 and 0.5.
  joint.lowerTranslation = kpMinFloat(def->lowerTranslation, def->upperTranslation);
  joint.upperTranslation = kpMaxFloat(def->lowerTranslation, def->upperTranslation);
  joint.hertz = def->hertz;
  joint.dampingRatio = def->dampingRatio;
  joint.enableSpring = def->enableSpring;
  joint.enableMotor = def->enableMotor;
  joint.enableLimit = def->enableLimit;
  kpJointId id = kpMakeJointId(world, pair.joint->jointId);
  KP_RECORD_RET(world, CreateWheelJoint, worldId, def, id);
  return id;
}

void kpWheelJoint_EnableLimit(kpJointId jointId, bool enableLimit) {
  // The call is recorded before anything is checked, including whether the flag would change.
  KP_RECORD_JOINT(jointId, WheelJointEnableLimit, jointId, enableLimit);
  kpWheelJoint* joint = WheelOf(jointId);
  // The stored flag is converted to bool before the comparison. Setting the flag it already has
  // returns here and keeps the limit impulses.
  if (joint == nullptr || bool(joint->enableLimit) == enableLimit) return;
  // When the limit is switched on or off, both limit impulses start again from zero before the
  // flag is changed.
  joint->lowerImpulse = 0.0f;
  joint->upperImpulse = 0.0f;
  joint->enableLimit = enableLimit;
}

void kpWheelJoint_EnableMotor(kpJointId jointId, bool enableMotor) {
  KP_RECORD_JOINT(jointId, WheelJointEnableMotor, jointId, enableMotor);
  kpWheelJoint* joint = WheelOf(jointId);
  // As for the limit, the motor impulse is reset only when the flag actually changes, so a
  // repeated call with the same value leaves it in place.
  if (joint == nullptr || bool(joint->enableMotor) == enableMotor) return;
  joint->motorImpulse = 0.0f;
  joint->enableMotor = enableMotor;
}
