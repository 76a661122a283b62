// The plain world settings, one row each. A row names the accessor and the
// field of the kpWorld it reads or writes:
//   KP_WORLD_GET(Name, Type, field): Get<Name>, the field.
//   KP_WORLD_IS(Name, field): Is<Name>, the flag.
//   KP_WORLD_ENABLE(Name, field): Enable<Name>, a flag stored as given.
//   KP_WORLD_SET(Name, Type, field, value, check, store, checkText, operation):
//     Set<Name>; the value passes the check (field_checks.h) and is stored as
//     given, clamped to non-negative, or capped at 63 (the solver's
//     restitution iterations). A refusal logs "invalid input: <checkText> in
//     <operation>", both literals of the row.
// Setters check, look the world up, test the lock, record, then apply.
// Settings with more to them are written out in world_settings.cpp.
#pragma once

// clang-format off
#define KP_WORLD_FIELDS(KP_WORLD_GET, KP_WORLD_IS, KP_WORLD_ENABLE, KP_WORLD_SET) \
  KP_WORLD_IS(SleepingEnabled, enableSleep) \
  KP_WORLD_ENABLE(WarmStarting, enableWarmStarting) \
  KP_WORLD_IS(WarmStartingEnabled, enableWarmStarting) \
  KP_WORLD_ENABLE(Continuous, enableContinuous) \
  KP_WORLD_IS(ContinuousEnabled, enableContinuous) \
  KP_WORLD_SET(RestitutionThreshold, float, restitutionThreshold, value, valid, nonNegative, "kpIsValidFloat( value )", "kpWorld_SetRestitutionThreshold") \
  KP_WORLD_GET(RestitutionThreshold, float, restitutionThreshold) \
  KP_WORLD_SET(RestitutionIterations, int, restitutionIterations, iterations, count, atMost63, "iterations >= 0", "kpWorld_SetRestitutionIterations") \
  KP_WORLD_GET(RestitutionIterations, int, restitutionIterations) \
  KP_WORLD_ENABLE(RestitutionPropagation, enableRestitutionPropagation) \
  KP_WORLD_IS(RestitutionPropagationEnabled, enableRestitutionPropagation) \
  KP_WORLD_SET(HitEventThreshold, float, hitEventThreshold, value, valid, nonNegative, "kpIsValidFloat( value )", "kpWorld_SetHitEventThreshold") \
  KP_WORLD_GET(HitEventThreshold, float, hitEventThreshold) \
  KP_WORLD_SET(ContactRecycleDistance, float, contactRecycleDistance, recycleDistance, valid, nonNegative, "kpIsValidFloat( recycleDistance )", "kpWorld_SetContactRecycleDistance") \
  KP_WORLD_GET(ContactRecycleDistance, float, contactRecycleDistance) \
  KP_WORLD_SET(MaxLinearSpeed, float, maxLinearSpeed, maximumLinearSpeed, positive, given, "kpIsValidFloat( maximumLinearSpeed ) && maximumLinearSpeed > 0.0f", "kpWorld_SetMaxLinearSpeed") \
  KP_WORLD_GET(MaxLinearSpeed, float, maxLinearSpeed) \
  KP_WORLD_GET(Gravity, kpVec2, gravity) \
  KP_WORLD_GET(UserData, void*, userData)
// clang-format on
