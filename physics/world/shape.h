// Internal to the engine; not part of physics/kp.h.
// The shape and chain records and the per-shape helpers the engine uses:
// boxes and margin, broad-phase proxy, centroid, mass, extents and distance
// proxy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "physics/collision.h"
#include "physics/types.h"
#include "physics/shape_api.h"

struct kpWorld;
struct kpBody;
struct kpBroadPhase;

struct kpShape {
  int id;  // -1 when free
  int bodyId;
  int prevShapeId;  // body's shape list, -1 at the head
  int nextShapeId;  // -1 at the end
  int sensorIndex;  // -1 for a shape that is no sensor
  int type;         // kpShapeType
  kpSurfaceMaterial material;
  float density;
  float margin;  // enlargement of a non-static shape's fat box
  kpAABB aabb;   // bounds at the body transform, enlarged by the speculative distance
  kpVec2 localCentroid;
  int proxyKey;  // (tree proxy id << 2) | proxy type; -1 without a proxy
  kpFilter filter;
  void* userData;
  kpShapeGeometry geometry;  // bytes past the active type keep older contents
  uint16_t generation;
  bool enableSensorEvents;
  bool enableContactEvents;
  bool enableCustomFiltering;
  bool enableHitEvents;
  bool enablePreSolveEvents;
};

static_assert(sizeof(kpShape) == 280);
static_assert(offsetof(kpShape, sensorIndex) == 16 && offsetof(kpShape, type) == 20);
static_assert(offsetof(kpShape, material) == 24 && offsetof(kpShape, density) == 56);
static_assert(offsetof(kpShape, margin) == 60 && offsetof(kpShape, aabb) == 64);
static_assert(offsetof(kpShape, localCentroid) == 80 && offsetof(kpShape, proxyKey) == 88);
static_assert(offsetof(kpShape, filter) == 96 && offsetof(kpShape, userData) == 120);
static_assert(offsetof(kpShape, geometry) == 128 && offsetof(kpShape, generation) == 272);
static_assert(offsetof(kpShape, enableSensorEvents) == 274 && offsetof(kpShape, enablePreSolveEvents) == 278);
static_assert(sizeof(kpSurfaceMaterial) == 32 && offsetof(kpSurfaceMaterial, userMaterialId) == 16);
static_assert(offsetof(kpSurfaceMaterial, customColor) == 24);
static_assert(sizeof(kpFilter) == 24 && offsetof(kpFilter, groupIndex) == 16);

struct kpChainShape {
  int id;  // -1 when free
  int bodyId;
  int nextChainId;  // body's chain list, -1 at the end
  int count;        // segment shapes
  uint16_t generation;
  int* shapeIndices;  // segment shape ids in order, owned by the chain
};
static_assert(sizeof(kpChainShape) == 32);

struct kpShapeExtent {
  float minExtent;
  float maxExtent;
};

// Friction, restitution and rolling resistance finite and not negative, tangent speed finite.
bool kpIsValidMaterial(const kpSurfaceMaterial* material);

// Field by field, so the record's padding stays as it was.
void kpCopySurfaceMaterial(kpSurfaceMaterial* target, const kpSurfaceMaterial* source);
// Writes only the bytes of the given type into the geometry union.
void kpCopyShapeGeometry(kpShape* shape, const void* geometry, kpShapeType type);
// min(0.05 * L, an eighth of the geometry's extent).
float kpComputeShapeMargin(const kpShape* shape);

kpShape* kpGetShape(kpWorld* world, kpShapeId shapeId);
kpShapeId kpMakeShapeId(kpWorld* world, int shapeIndex);

// The common creation behind the five creators, after each type's own check.
kpShapeId kpCreateShape(kpBodyId bodyId, const kpShapeDef* def, const void* geometry, kpShapeType type);
kpShape* kpCreateShapeInternal(kpWorld* world, kpBody* body, kpTransform transform, const kpShapeDef* def,
                               const void* geometry, kpShapeType type);
// Unlinks the shape from its body, removes its proxy, contacts and sensor
// record and frees its id. Does not touch the body's mass.
void kpDestroyShapeInternal(kpWorld* world, kpShape* shape, kpBody* body);

// Computes the shape's boxes at the transform and inserts its proxy.
void kpCreateShapeProxy(kpWorld* world, kpShape* shape, int proxyType, kpTransform transform, bool forcePairCreation);
void kpDestroyShapeProxy(kpShape* shape, kpBroadPhase* broadPhase);
// After a filter or geometry change: drops the shape's contacts, recomputes its
// boxes and moves (or recreates) its proxy.
void kpResetProxy(kpWorld* world, kpShape* shape, bool recreate);

kpVec2 kpGetShapeCentroid(const kpShape* shape);
// Tight bounds by type; the zero box for an unknown type.
kpAABB kpComputeShapeAABB(const kpShape* shape, kpTransform transform);
// Solid shapes only; segments and chain segments have no mass.
kpMassData kpComputeShapeMass(const kpShape* shape);
kpShapeExtent kpComputeShapeExtent(const kpShape* shape, kpVec2 localCenter);
kpShapeProxy kpMakeShapeDistanceProxy(const kpShape* shape);
// Fat box enlargement: the speculative distance for a static proxy, else the margin.
float kpShapeFatMargin(const kpShape* shape, int proxyType);

void kpFreeChainData(kpChainShape* chain);
// The chain's segments on the body, after the public creator's checks and
// lock test; records nothing.
kpChainId kpCreateChainInternal(kpWorld* world, kpBody* body, const kpChainDef* def);
// Unlinks the chain from its body, destroys its segments and frees it;
// nothing when the body no longer holds it.
void kpDestroyChainInternal(kpWorld* world, kpChainShape* chain);

// ---- Per-shape query helpers (the world queries, sensors and continuous collision) ----------
// Defined in physics/world/shape_query.cpp.

// Ray, shape cast and mover collision against the shape placed at `transform`;
// inputs and results in the frame `transform` is given in.
kpCastOutput kpRayCastShape(const kpRayCastInput* input, const kpShape* shape, kpTransform transform);
kpCastOutput kpShapeCastShape(const kpShapeCastInput* input, const kpShape* shape, kpTransform transform);
kpPlaneResult kpCollideMover(const kpCapsule* mover, const kpShape* shape, kpTransform transform);
// Width of the shape seen along the unit vector `line` (explosions).
float kpGetShapeProjectedPerimeter(const kpShape* shape, kpVec2 line);
float kpGetShapePerimeter(const kpShape* shape);

// ---- Wind (physics/world/wind.cpp) ----------------------------------------------------------

// Adds the wind's drag and lift on a solid shape to its dynamic, enabled
// body's force and torque, waking a sleeping body only when `wake` is set;
// other shapes and bodies are left alone. Records nothing.
void kpApplyWindInternal(kpWorld* world, const kpShape* shape, kpVec2 wind, float drag, float lift, bool wake);
