// The world's settings and the rebuild of its static tree: the plain ones
// generated from their rows in world_fields.h, the rest written out.
#include <cfloat>
#include <cstdio>

#include "physics/api/field_checks.h"
#include "physics/api/world_fields.h"
#include "physics/core/core.h"
#include "physics/dynamic_tree.h"
#include "physics/io/recording.h"
#include "physics/simd_width.h"
#include "physics/world/world.h"

namespace {

// The value is clamped to [0, FLT_MAX]. For example, -0.5 becomes 0, while 2.0 stays 2.0.
float ClampNonNegative(float value) { return kpClampFloat(value, 0.0f, FLT_MAX); }

}  // namespace

// A row's store token selects one of these three through KP_WORLD_STORE_##store. For atMost63, 100
// is stored as 63; a negative count never arrives, because the count check refuses it first.
#define KP_WORLD_STORE_given(value) (value)
#define KP_WORLD_STORE_nonNegative(value) ClampNonNegative(value)
#define KP_WORLD_STORE_atMost63(value) kpMinInt(value, 63)

// The arguments name types, parameters and fields, which take no parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define KP_WORLD_GET(Name, Type, field) \
  Type kpWorld_Get##Name(kpWorldId worldId) { return kpGetWorldFromId(worldId)->field; }

#define KP_WORLD_IS(Name, field) \
  bool kpWorld_Is##Name(kpWorldId worldId) { return kpGetWorldFromId(worldId)->field; }

// The lock is tested before the record, so a refused call leaves no entry. The record also
// precedes the write.
#define KP_WORLD_ENABLE(Name, field) \
  void kpWorld_Enable##Name(kpWorldId worldId, bool flag) { \
    kpWorld* world = kpGetWorldFromId(worldId); \
    if (world->locked) return; \
    KP_RECORD(world, WorldEnable##Name, worldId, flag); \
    world->field = flag; \
  }

// The check runs before the world is looked up. Per world_fields.h, a refusal logs and stores
// nothing.
#define KP_WORLD_SET(Name, Type, field, value, check, store, checkText, operation) \
  void kpWorld_Set##Name(kpWorldId worldId, Type value) { \
    KP_FIELD_CHECK_##check(value, checkText, operation); \
    kpWorld* world = kpGetWorldFromId(worldId); \
    if (world->locked) return; \
    KP_RECORD(world, WorldSet##Name, worldId, value); \
    world->field = KP_WORLD_STORE_##store(value); \
  }
// NOLINTEND(bugprone-macro-parentheses)

KP_WORLD_FIELDS(KP_WORLD_GET, KP_WORLD_IS, KP_WORLD_ENABLE, KP_WORLD_SET)

void kpWorld_EnableSleeping(kpWorldId worldId, bool flag) {
  kpWorld* world = kpGetWorldFromId(worldId);
  if (world->locked) return;
  // The record comes before the unchanged-flag early return, so a repeated call is still recorded.
  KP_RECORD(world, WorldEnableSleeping, worldId, flag);
  if (flag == world->enableSleep) return;
  world->enableSleep = flag;
  // Turning sleep off wakes every sleeping set, from kp_firstSleepingSet onwards, that still holds
  // bodies. Empty sets are skipped.
  if (!flag) {
    for (int i = kp_firstSleepingSet; i < world->solverSets.count; ++i) {
      if (world->solverSets.data[i].bodySims.count > 0) kpWakeSolverSet(world, i);
    }
  }
}

void kpWorld_EnableSSE2Fallback(kpWorldId worldId, bool flag) {
  kpWorld* world = kpGetWorldFromId(worldId);
  if (world->locked) return;
  // This setting is not recorded. true forces a width of 4; false restores the width
  // kpGetSIMDWidth reports.
  world->simdWidth = flag ? 4 : kpGetSIMDWidth();
}

void kpWorld_SetContactTuning(kpWorldId worldId, float hertz, float dampingRatio, float pushSpeed) {
  // All three values are checked before the lock test. Any failure leaves all three settings
  // unchanged.
  if (kpCheckFails(kpIsValidFloat(hertz), "kpIsValidFloat( hertz )", "kpWorld_SetContactTuning") ||
      kpCheckFails(kpIsValidFloat(dampingRatio), "kpIsValidFloat( dampingRatio )", "kpWorld_SetContactTuning") ||
      kpCheckFails(kpIsValidFloat(pushSpeed), "kpIsValidFloat( pushSpeed )", "kpWorld_SetContactTuning")) {
    return;
  }
  kpWorld* world = kpGetWorldFromId(worldId);
  if (world->locked) return;
  KP_RECORD(world, WorldSetContactTuning, worldId, hertz, dampingRatio, pushSpeed);
  // Negative values are clamped to zero. For example, a dampingRatio of -1 is stored as 0.
  world->contactHertz = ClampNonNegative(hertz);
  world->contactDampingRatio = ClampNonNegative(dampingRatio);
  world->contactSpeed = ClampNonNegative(pushSpeed);
}

// All three output pointers are written unconditionally, so each must be non-null.
void kpWorld_GetContactTuning(kpWorldId worldId, float* hertz, float* dampingRatio, float* pushSpeed) {
  kpWorld* world = kpGetWorldFromId(worldId);
  *hertz = world->contactHertz;
  *dampingRatio = world->contactDampingRatio;
  *pushSpeed = world->contactSpeed;
}

void kpWorld_SetGravity(kpWorldId worldId, kpVec2 gravity) {
  if (kpCheckFails(kpIsValidVec2(gravity), "kpIsValidVec2( gravity )", "kpWorld_SetGravity")) return;
  kpWorld* world = kpGetWorldFromId(worldId);
  KP_RECORD(world, WorldSetGravity, worldId, gravity);
  world->gravity = gravity;
}

// User data is stored without a lock test or a record.
void kpWorld_SetUserData(kpWorldId worldId, void* userData) { kpGetWorldFromId(worldId)->userData = userData; }

void kpWorld_SetFrictionCallback(kpWorldId worldId, kpFrictionCallback* callback) {
  kpWorld* world = kpGetWorldFromId(worldId);
  if (world->locked) return;
  world->frictionCallback = callback;
}

void kpWorld_SetRestitutionCallback(kpWorldId worldId, kpRestitutionCallback* callback) {
  kpWorld* world = kpGetWorldFromId(worldId);
  if (world->locked) return;
  world->restitutionCallback = callback;
}

void kpWorld_SetCustomFilterCallback(kpWorldId worldId, kpCustomFilterFcn* fcn, void* context) {
  kpWorld* world = kpGetWorldFromId(worldId);
  // Only installing a filter is refused while recording; clearing it with null is always allowed.
  // The message goes to stdout through printf, not through the log callback.
  if (fcn != nullptr && world->recording != nullptr) {
    printf("kpWorld_SetCustomFilterCallback: customFilter not supported while recording\n");
    return;
  }
  world->customFilterFcn = fcn;
  world->customFilterContext = context;
}

void kpWorld_SetPreSolveCallback(kpWorldId worldId, kpPreSolveFcn* preSolveFcn, kpPreContinuousFcn* preContinuousFcn,
                                 void* context) {
  kpWorld* world = kpGetWorldFromId(worldId);
  // If either callback is non-null while recording, the whole call is refused and all three fields
  // keep their old values.
  if ((preSolveFcn != nullptr || preContinuousFcn != nullptr) && world->recording != nullptr) {
    printf("kpWorld_SetPreSolveCallback: preSolve not supported while recording\n");
    return;
  }
  world->preSolveFcn = preSolveFcn;
  world->preContinuousFcn = preContinuousFcn;
  world->preSolveContext = context;
}

void kpWorld_RebuildStaticTree(kpWorldId worldId) {
  kpWorld* world = kpGetWorldFromId(worldId);
  if (world->locked) return;
  KP_RECORD(world, WorldRebuildStaticTree, worldId);
  kpDynamicTree* tree = world->broadPhase.trees + kpStaticBody;
  // When node 0 carries no moved flag, a plain rebuild is enough.
  if ((tree->nodes[0].packed & kpTreeMovedFlag) == 0) {
    kpDynamicTree_Rebuild(tree, true);
    return;
  }
  int proxyCount = kpDynamicTree_GetProxyCount(tree);
  // The size is computed in 64 bits and covers every proxy, since any of them may be marked moved.
  // For example, 1000 proxies need 4000 bytes. kpFree is given the same size.
  uint64_t bytes = uint64_t(proxyCount) * sizeof(int);
  int* moved = static_cast<int*>(kpAlloc(bytes));
  int movedCount = kpDynamicTree_GatherMovedProxies(tree, moved);
  kpDynamicTree_Rebuild(tree, true);
  // Proxies that were marked moved before the rebuild are marked again after it.
  for (int i = 0; i < movedCount; ++i) kpDynamicTree_MarkProxyMovedSerial(tree, moved[i]);
  kpFree(moved, bytes);
}
