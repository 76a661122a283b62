// The plain joint accessors, generated from their rows in joint_fields.h.
#include "physics/api/joint_fields.h"
#include "physics/core/core.h"
#include "physics/io/recording.h"
#include "physics/joints/joint.h"
#include "physics/world/world.h"

// Generates a public accessor function for each row of KP_JOINT_FIELDS by passing it the generator
// macros defined below. KP_VALID_<Type> maps a row's Type to its validator, so a float row checks
// with kpIsValidFloat and a kpVec2 row with kpIsValidVec2. Each generated function finds its joint
// through KP_LOOK_UP. When that lookup gives null, setters change nothing, getters return a zero
// value and Is accessors return false.
#define KP_VALID_float kpIsValidFloat
#define KP_VALID_kpVec2 kpIsValidVec2

// The kind's record of the joint, or null for a stale id or another kind.
#define KP_LOOK_UP(Kind, kind) \
  kp##Kind##Joint* joint = nullptr; \
  if (kpJointSim* sim = kpGetJointSimCheckType(jointId, kp_##kind##Joint)) joint = &sim->kind##Joint

#define KP_RESET_1(a) joint->a = 0.0f;
#define KP_RESET_2(a, b) \
  joint->a = 0.0f; \
  joint->b = 0.0f;
#define KP_RESET_PICK(_1, _2, name, ...) name
// The impulse list sets which reset is chosen. (motorImpulse) puts KP_RESET_1 in the name slot,
// and (lowerImpulse, upperImpulse) shifts KP_RESET_2 into that slot.
#define KP_RESETS(...) KP_RESET_PICK(__VA_ARGS__, KP_RESET_2, KP_RESET_1, )(__VA_ARGS__)

// The arguments name types, parameters and fields, which take no parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define KP_JOINT_GET(Kind, kind, Name, Type, field) \
  Type kp##Kind##Joint_Get##Name(kpJointId jointId) { \
    KP_LOOK_UP(Kind, kind); \
    return joint == nullptr ? Type{} : joint->field; \
  }

#define KP_JOINT_IS(Kind, kind, Name, field) \
  bool kp##Kind##Joint_Is##Name(kpJointId jointId) { \
    KP_LOOK_UP(Kind, kind); \
    return joint != nullptr && joint->field; \
  }

// The value is validated before it is recorded, so an invalid value is neither recorded nor
// stored. A stale id or a joint of another kind is still recorded.
#define KP_JOINT_SET(Kind, kind, Name, Type, field, value, checkText, operation) \
  void kp##Kind##Joint_Set##Name(kpJointId jointId, Type value) { \
    if (kpCheckFails(KP_VALID_##Type(value), checkText, operation)) return; \
    KP_RECORD_JOINT(jointId, Kind##JointSet##Name, jointId, value); \
    KP_LOOK_UP(Kind, kind); \
    if (joint != nullptr) joint->field = value; \
  }

#define KP_JOINT_ENABLE(Kind, kind, Name, field, flag) \
  void kp##Kind##Joint_Enable##Name(kpJointId jointId, bool flag) { \
    KP_RECORD_JOINT(jointId, Kind##JointEnable##Name, jointId, flag); \
    KP_LOOK_UP(Kind, kind); \
    if (joint != nullptr) joint->field = flag; \
  }

// Impulses are cleared only when the flag actually changes, so setting the value the joint already
// has leaves them untouched.
#define KP_JOINT_ENABLE_RESET(Kind, kind, Name, field, flag, impulses) \
  void kp##Kind##Joint_Enable##Name(kpJointId jointId, bool flag) { \
    KP_RECORD_JOINT(jointId, Kind##JointEnable##Name, jointId, flag); \
    KP_LOOK_UP(Kind, kind); \
    if (joint == nullptr || bool(joint->field) == flag) return; \
    joint->field = flag; \
    KP_RESETS impulses \
  }

// The two values are stored in order whatever order they are given in: (2, -1) stores lower -1 and
// upper 2.
#define KP_JOINT_LIMITS(Kind, kind, lowerField, upperField, operation) \
  void kp##Kind##Joint_SetLimits(kpJointId jointId, float lower, float upper) { \
    if (kpCheckFails(kpIsValidFloat(lower), "kpIsValidFloat( lower )", operation) || \
        kpCheckFails(kpIsValidFloat(upper), "kpIsValidFloat( upper )", operation)) { \
      return; \
    } \
    KP_RECORD_JOINT(jointId, Kind##JointSetLimits, jointId, lower, upper); \
    KP_LOOK_UP(Kind, kind); \
    if (joint == nullptr) return; \
    joint->lowerField = kpMinFloat(lower, upper); \
    joint->upperField = kpMaxFloat(lower, upper); \
  }
// NOLINTEND(bugprone-macro-parentheses)

KP_JOINT_FIELDS(KP_JOINT_GET, KP_JOINT_IS, KP_JOINT_SET, KP_JOINT_ENABLE, KP_JOINT_ENABLE_RESET, KP_JOINT_LIMITS)
