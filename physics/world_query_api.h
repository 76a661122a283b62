// World queries: the shapes that overlap a box or a convex proxy, that a ray
// or a moving proxy hits, or against which a character capsule collides; and
// explosions, which push the dynamic bodies around a point.
//
// Every query takes an origin: its geometry is given relative to that origin
// and each candidate is tested relative to it, which keeps far-away rooms as
// precise as the world centre. Points handed to callbacks are in world
// coordinates except the mover's plane results, which stay relative to the
// origin like the mover. Queries search the static, kinematic and dynamic
// shapes in that order, change nothing (explosions change velocities) and
// return at once, with empty results, while the world steps.
//
// A shape is a candidate when the query's mask meets its category and its
// mask meets the query's category. Sensor shapes are candidates too.
// Callbacks run on the calling thread.
#pragma once

#include <cstdint>

#include "physics/collision.h"
#include "physics/dynamic_tree.h"
#include "physics/id.h"
#include "physics/types.h"

// The closest hit of a ray.
typedef struct kpRayResult {
  kpShapeId shapeId;
  kpVec2 point;
  kpVec2 normal;
  float fraction;
  int nodeVisits;
  int leafVisits;
  bool hit;
} kpRayResult;

// False stops the search of the current tree.
typedef bool kpOverlapResultFcn(kpShapeId shapeId, void* context);
// Returns the new maximum fraction: 0 ends the cast, the hit's fraction
// clips the ray to it, 1 leaves it unclipped, a negative value ignores the shape.
typedef float kpCastResultFcn(kpShapeId shapeId, kpVec2 point, kpVec2 normal, float fraction, void* context);
// False stops the search of the current tree.
typedef bool kpPlaneResultFcn(kpShapeId shapeId, const kpPlaneResult* plane, void* context);

// Shapes whose fat box overlaps the box.
kpTreeStats kpWorld_OverlapAABB(kpWorldId worldId, kpVec2 origin, const kpAABB& aabb, const kpQueryFilter& filter,
                                kpOverlapResultFcn* fcn, void* context);
// Shapes within a tenth of the linear slop of the proxy.
kpTreeStats kpWorld_OverlapShape(kpWorldId worldId, kpVec2 origin, const kpShapeProxy& proxy,
                                 const kpQueryFilter& filter, kpOverlapResultFcn* fcn, void* context);
// A ray from the origin along translation; every hit goes to the callback.
kpTreeStats kpWorld_CastRay(kpWorldId worldId, kpVec2 origin, kpVec2 translation, const kpQueryFilter& filter,
                            kpCastResultFcn* fcn, void* context);
// The closest hit; a shape hit at fraction 0 (the ray starts inside it) is ignored.
kpRayResult kpWorld_CastRayClosest(kpWorldId worldId, kpVec2 origin, kpVec2 translation, const kpQueryFilter& filter);
// A proxy swept along translation; every hit goes to the callback.
kpTreeStats kpWorld_CastShape(kpWorldId worldId, kpVec2 origin, const kpShapeProxy& proxy, kpVec2 translation,
                              const kpQueryFilter& filter, kpCastResultFcn* fcn, void* context);
// The fraction of translation a character capsule can move; a shape it
// already touches does not stop it. 1 while the world steps.
float kpWorld_CastMover(kpWorldId worldId, kpVec2 origin, const kpCapsule& mover, kpVec2 translation,
                        const kpQueryFilter& filter);
// The planes that push a character capsule out of the shapes it overlaps.
void kpWorld_CollideMover(kpWorldId worldId, kpVec2 origin, const kpCapsule& mover, const kpQueryFilter& filter,
                          kpPlaneResultFcn* fcn, void* context);
// Wakes and pushes the dynamic bodies within radius + falloff of the
// position, in proportion to the width each shape shows the blast.
void kpWorld_Explode(kpWorldId worldId, const kpExplosionDef& def);
