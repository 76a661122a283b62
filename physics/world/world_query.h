// Internal to the engine; not part of physics/kp.h.
// The work of the world queries, casts and explosions: the public calls in
// physics/api/world_query.cpp check, test the lock and record around these.
// Each searches the static, kinematic and dynamic trees in that order;
// geometry and results are relative to `origin` as the public calls state.
#pragma once

#include "physics/world_query_api.h"

struct kpWorld;

kpTreeStats kpOverlapAABBInternal(kpWorld* world, kpVec2 origin, const kpAABB& aabb, const kpQueryFilter& filter,
                                  kpOverlapResultFcn* fcn, void* context);
kpTreeStats kpOverlapShapeInternal(kpWorld* world, kpVec2 origin, const kpShapeProxy& proxy,
                                   const kpQueryFilter& filter, kpOverlapResultFcn* fcn, void* context);
// `perTree`, when not null, gets each tree's visits.
kpTreeStats kpCastRayInternal(kpWorld* world, kpVec2 origin, kpVec2 translation, const kpQueryFilter& filter,
                              kpCastResultFcn* fcn, void* context, kpTreeStats* perTree);
kpRayResult kpCastRayClosestInternal(kpWorld* world, kpVec2 origin, kpVec2 translation, const kpQueryFilter& filter);
kpTreeStats kpCastShapeInternal(kpWorld* world, kpVec2 origin, const kpShapeProxy& proxy, kpVec2 translation,
                                const kpQueryFilter& filter, kpCastResultFcn* fcn, void* context);
float kpCastMoverInternal(kpWorld* world, kpVec2 origin, const kpCapsule& mover, kpVec2 translation,
                          const kpQueryFilter& filter);
void kpCollideMoverInternal(kpWorld* world, kpVec2 origin, const kpCapsule& mover, const kpQueryFilter& filter,
                            kpPlaneResultFcn* fcn, void* context);
// Takes the definition as already checked (physics/world/explosion.cpp).
void kpExplodeInternal(kpWorld* world, const kpExplosionDef& def);
