// Internal to the engine; not part of physics/kp.h.
// The broad phase: one dynamic tree per body type and the set of shape pairs
// that have a contact. A shape's proxy key is (tree proxy id << 2) | body type;
// a pair key is (smaller shape id << 32) | larger shape id.
#pragma once

#include <cstdint>

#include "physics/types.h"
#include "physics/collision/dynamic_tree_internal.h"
#include "physics/core/hash_set.h"

struct kpBroadPhase {
  kpDynamicTree trees[3];  // static, kinematic, dynamic
  int* movedPairs;         // only during a pair update
  kpHashSet pairSet;
};

inline int kpProxyType(int proxyKey) { return proxyKey & 3; }
inline int kpProxyId(int proxyKey) { return proxyKey >> 2; }
inline int kpProxyKey(int proxyId, int proxyType) { return (proxyId << 2) | proxyType; }
inline uint64_t kpShapePairKey(int shapeIdA, int shapeIdB) {
  return shapeIdA < shapeIdB ? uint64_t(uint32_t(shapeIdA)) << 32 | uint32_t(shapeIdB)
                             : uint64_t(uint32_t(shapeIdB)) << 32 | uint32_t(shapeIdA);
}

void kpCreateBroadPhase(kpBroadPhase* broadPhase, const kpCapacity* capacity);
void kpDestroyBroadPhase(kpBroadPhase* broadPhase);
// Inserts a proxy, flagged moved unless static and not forced, whose user
// data is the shape id. Returns the proxy key.
int kpBroadPhase_CreateProxy(kpBroadPhase* broadPhase, int proxyType, const kpAABB& fatAABB, uint64_t categoryBits,
                             int shapeId, bool forcePairCreation);
void kpBroadPhase_DestroyProxy(kpBroadPhase* broadPhase, int proxyKey);
// Reinserts the proxy with the new box, flagged moved.
void kpBroadPhase_MoveProxy(kpBroadPhase* broadPhase, int proxyKey, const kpAABB& fatAABB);
void kpValidateBroadphase(const kpBroadPhase* broadPhase);
void kpValidateNoEnlarged(const kpBroadPhase* broadPhase);
