// The public world queries, casts and explosions: each checks, tests the
// lock and records, and has physics/world/world_query.cpp or
// physics/world/explosion.cpp do the search. A recorded query wraps the
// caller's callback, so the search runs with the callback and context the
// recording hands back.
#include "physics/world_query_api.h"

#include <cstring>

#include "physics/io/recording.h"
#include "physics/world/world.h"
#include "physics/world/world_query.h"

// The begin call gets the addresses of fcn and context, so while recording it can swap in its own
// wrapper before the search runs. The search then calls whatever the two variables hold
// afterwards. The same pattern holds for every query in this file that takes a callback.
kpTreeStats kpWorld_OverlapAABB(kpWorldId worldId, kpVec2 origin, const kpAABB& aabb, const kpQueryFilter& filter,
                                kpOverlapResultFcn* fcn, void* context) {
  kpWorld* world = kpGetWorldFromId(worldId);
  // A locked world gets zero stats back, with no search and nothing recorded.
  if (world->locked) return {0, 0};
  kpRecQuery query;
  // query is a stack record that the begin call fills. The returned recording and the query are
  // both handed to kpRecEndQuery, which closes the entry.
  kpRecording* recording = kpRecBeginOverlapAABB(world, &query, worldId, origin, aabb, filter, &fcn, &context);
  kpTreeStats stats = kpOverlapAABBInternal(world, origin, aabb, filter, fcn, context);
  // The stats go into the end call, so the recorded entry holds the same counts the caller
  // receives.
  kpRecEndQuery(world, recording, kpRecordOverlapAABB, &query, &stats);
  return stats;
}

kpTreeStats kpWorld_OverlapShape(kpWorldId worldId, kpVec2 origin, const kpShapeProxy& proxy,
                                 const kpQueryFilter& filter, kpOverlapResultFcn* fcn, void* context) {
  kpWorld* world = kpGetWorldFromId(worldId);
  if (world->locked) return {0, 0};
  kpRecQuery query;
  kpRecording* recording = kpRecBeginOverlapShape(world, &query, worldId, origin, proxy, filter, &fcn, &context);
  kpTreeStats stats = kpOverlapShapeInternal(world, origin, proxy, filter, fcn, context);
  kpRecEndQuery(world, recording, kpRecordOverlapShape, &query, &stats);
  return stats;
}

kpTreeStats kpWorld_CastRay(kpWorldId worldId, kpVec2 origin, kpVec2 translation, const kpQueryFilter& filter,
                            kpCastResultFcn* fcn, void* context) {
  kpWorld* world = kpGetWorldFromId(worldId);
  if (world->locked) return {0, 0};
  kpRecQuery query;
  kpRecording* recording = kpRecBeginCastRay(world, &query, worldId, origin, translation, filter, &fcn, &context);
  // The internal ray cast takes one more trailing argument, passed as null from the public entry.
  kpTreeStats stats = kpCastRayInternal(world, origin, translation, filter, fcn, context, nullptr);
  kpRecEndQuery(world, recording, kpRecordCastRay, &query, &stats);
  return stats;
}

// There is no callback to wrap here, so the search runs first. The result is then written to the
// recording together with its inputs.
kpRayResult kpWorld_CastRayClosest(kpWorldId worldId, kpVec2 origin, kpVec2 translation, const kpQueryFilter& filter) {
  kpWorld* world = kpGetWorldFromId(worldId);
  if (world->locked) {
    kpRayResult none;
    // memset zeroes the whole record, padding included. A locked world therefore always returns
    // the same bytes.
    memset(static_cast<void*>(&none), 0, sizeof(none));
    return none;
  }
  kpRayResult result = kpCastRayClosestInternal(world, origin, translation, filter);
  kpRecWriteCastRayClosest(world, worldId, origin, translation, filter, result);
  return result;
}

kpTreeStats kpWorld_CastShape(kpWorldId worldId, kpVec2 origin, const kpShapeProxy& proxy, kpVec2 translation,
                              const kpQueryFilter& filter, kpCastResultFcn* fcn, void* context) {
  kpWorld* world = kpGetWorldFromId(worldId);
  if (world->locked) return {0, 0};
  kpRecQuery query;
  kpRecording* recording =
      kpRecBeginCastShape(world, &query, worldId, origin, proxy, translation, filter, &fcn, &context);
  kpTreeStats stats = kpCastShapeInternal(world, origin, proxy, translation, filter, fcn, context);
  kpRecEndQuery(world, recording, kpRecordCastShape, &query, &stats);
  return stats;
}

float kpWorld_CastMover(kpWorldId worldId, kpVec2 origin, const kpCapsule& mover, kpVec2 translation,
                        const kpQueryFilter& filter) {
  kpWorld* world = kpGetWorldFromId(worldId);
  // A locked world returns 1.0f without searching or writing anything.
  if (world->locked) return 1.0f;
  float fraction = kpCastMoverInternal(world, origin, mover, translation, filter);
  // The fraction is recorded after the cast, alongside the inputs that produced it.
  kpRecWriteCastMover(world, worldId, origin, mover, translation, filter, fraction);
  return fraction;
}

void kpWorld_CollideMover(kpWorldId worldId, kpVec2 origin, const kpCapsule& mover, const kpQueryFilter& filter,
                          kpPlaneResultFcn* fcn, void* context) {
  kpWorld* world = kpGetWorldFromId(worldId);
  if (world->locked) return;
  kpRecQuery query;
  kpRecording* recording = kpRecBeginCollideMover(world, &query, worldId, origin, mover, filter, &fcn, &context);
  kpCollideMoverInternal(world, origin, mover, filter, fcn, context);
  // CollideMover produces no tree stats, so the end call receives null instead.
  kpRecEndQuery(world, recording, kpRecordCollideMover, &query, nullptr);
}

void kpWorld_Explode(kpWorldId worldId, const kpExplosionDef& def) {
  kpVec2 position = def.position;
  float radius = def.radius;
  float falloff = def.falloff;
  float impulsePerLength = def.impulsePerLength;
  // The || stops at the first failing check, so at most one check reports. For example, radius -1
  // fails the second check and falloff is never tested. All checks run before the world lookup, so
  // an invalid def is refused even on a locked world.
  if (kpCheckFails(kpIsValidPos(position), "kpIsValidPos( position )", "kpWorld_Explode") ||
      kpCheckFails(kpIsValidFloat(radius) && radius >= 0.0f, "kpIsValidFloat( radius ) && radius >= 0.0f",
                   "kpWorld_Explode") ||
      kpCheckFails(kpIsValidFloat(falloff) && falloff >= 0.0f, "kpIsValidFloat( falloff ) && falloff >= 0.0f",
                   "kpWorld_Explode") ||
      kpCheckFails(kpIsValidFloat(impulsePerLength), "kpIsValidFloat( impulsePerLength )", "kpWorld_Explode")) {
    return;
  }
  kpWorld* world = kpGetWorldFromId(worldId);
  if (world->locked) return;
  // The def is recorded before it is applied, so the recording holds every explosion that changed
  // the world.
  KP_RECORD(world, WorldExplode, worldId, def);
  kpExplodeInternal(world, def);
}
