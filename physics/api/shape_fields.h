// The plain shape accessors, one row each. A row names the accessor and the
// field of the kpShape it reads or writes (a member path):
//   KP_SHAPE_GET(Name, Type, field): Get<Name>, the field.
//   KP_SHAPE_SET(Name, Type, field, value, check, checkText, operation):
//     Set<Name>; the value passes the check (none, valid, nonNegative:
//     field_checks.h) and is stored as given. A refusal logs "invalid input:
//     <checkText> in <operation>", both literals of the row.
//   KP_SHAPE_EVENTS(Name, field): Enable<Name>Events and
//     Are<Name>EventsEnabled, a flag stored as given.
// Setters check, look the shape up, test the lock, record, then apply; the
// event flags record unless locked, then look up and test the lock again.
// Accessors with more to them are written out in shape_operations.cpp.
#pragma once

// clang-format off
#define KP_SHAPE_FIELDS(KP_SHAPE_GET, KP_SHAPE_SET, KP_SHAPE_EVENTS) \
  KP_SHAPE_GET(UserData, void*, userData) \
  KP_SHAPE_GET(Density, float, density) \
  KP_SHAPE_SET(Friction, float, material.friction, friction, nonNegative, "kpIsValidFloat( friction ) && friction >= 0.0f", "kpShape_SetFriction") \
  KP_SHAPE_GET(Friction, float, material.friction) \
  KP_SHAPE_SET(Restitution, float, material.restitution, restitution, nonNegative, "kpIsValidFloat( restitution ) && restitution >= 0.0f", "kpShape_SetRestitution") \
  KP_SHAPE_GET(Restitution, float, material.restitution) \
  KP_SHAPE_SET(UserMaterial, uint64_t, material.userMaterialId, material, none, nullptr, "kpShape_SetUserMaterial") \
  KP_SHAPE_GET(UserMaterial, uint64_t, material.userMaterialId) \
  KP_SHAPE_GET(SurfaceMaterial, kpSurfaceMaterial, material) \
  KP_SHAPE_GET(Filter, kpFilter, filter) \
  KP_SHAPE_EVENTS(Sensor, enableSensorEvents) \
  KP_SHAPE_EVENTS(Contact, enableContactEvents) \
  KP_SHAPE_EVENTS(PreSolve, enablePreSolveEvents) \
  KP_SHAPE_EVENTS(Hit, enableHitEvents) \
  KP_SHAPE_GET(Bounds, kpAABB, aabb)
// clang-format on
