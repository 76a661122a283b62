// The plain body accessors, one row each. A row names the accessor, the
// record holding the field (body: the kpBody, sim: its kpBodySim) and the
// field it reads or writes:
//   KP_BODY_GET(Name, Type, at, field): Get<Name>, the field.
//   KP_BODY_SET(Name, Type, at, field, value, check, checkText, operation):
//     Set<Name>; the value passes the check (valid: a valid float;
//     nonNegative: also >= 0) and is stored as given. A refusal logs
//     "invalid input: <checkText> in <operation>", both literals of the row.
//   KP_BODY_FLAG(Setter, bit): a flag bit of the body; a change syncs the
//     body's flags to its sim.
//   KP_BODY_IS(Name, at, flag): Is<Name>, the flag bit of the record.
// Setters check, look the body up, test the lock, record, then apply.
// Accessors with more to them are written out in body_operations.cpp.
#pragma once

// clang-format off
#define KP_BODY_FIELDS(KP_BODY_GET, KP_BODY_SET, KP_BODY_FLAG, KP_BODY_IS) \
  KP_BODY_GET(LocalCenter, kpVec2, sim, localCenter) \
  KP_BODY_GET(WorldCenter, kpVec2, sim, center) \
  KP_BODY_GET(Mass, float, body, mass) \
  KP_BODY_GET(RotationalInertia, float, body, inertia) \
  KP_BODY_SET(LinearDamping, float, sim, linearDamping, linearDamping, nonNegative, "kpIsValidFloat( linearDamping ) && linearDamping >= 0.0f", "kpBody_SetLinearDamping") \
  KP_BODY_GET(LinearDamping, float, sim, linearDamping) \
  KP_BODY_SET(AngularDamping, float, sim, angularDamping, angularDamping, nonNegative, "kpIsValidFloat( angularDamping ) && angularDamping >= 0.0f", "kpBody_SetAngularDamping") \
  KP_BODY_GET(AngularDamping, float, sim, angularDamping) \
  KP_BODY_SET(GravityScale, float, sim, gravityScale, gravityScale, valid, "kpIsValidFloat( gravityScale )", "kpBody_SetGravityScale") \
  KP_BODY_GET(GravityScale, float, sim, gravityScale) \
  KP_BODY_SET(SleepThreshold, float, body, sleepThreshold, sleepThreshold, nonNegative, "kpIsValidFloat( sleepThreshold ) && sleepThreshold >= 0.0f", "kpBody_SetSleepThreshold") \
  KP_BODY_GET(SleepThreshold, float, body, sleepThreshold) \
  KP_BODY_SET(SafetyFactor, float, body, safetyFactor, safetyFactor, nonNegative, "kpIsValidFloat( safetyFactor ) && safetyFactor >= 0.0f", "kpBody_SetSafetyFactor") \
  KP_BODY_GET(SafetyFactor, float, body, safetyFactor) \
  KP_BODY_FLAG(SetBullet, kp_isBullet) \
  KP_BODY_IS(Bullet, sim, kp_isBullet) \
  KP_BODY_FLAG(EnableContactRecycling, kp_enableContactRecycling) \
  KP_BODY_IS(ContactRecyclingEnabled, body, kp_enableContactRecycling) \
  KP_BODY_GET(Name, const char*, body, name) \
  KP_BODY_GET(UserData, void*, body, userData) \
  KP_BODY_GET(ShapeCount, int, body, shapeCount) \
  KP_BODY_GET(JointCount, int, body, jointCount)
// clang-format on
