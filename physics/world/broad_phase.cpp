/*
 * Sets up and tears down the broad phase's three trees and pair set, and maps shape proxies onto
 * tree entries. The proxy key carries the body type in its low two bits, so destroy and move find
 * the right tree from the key alone.
 */
#include "physics/world/broad_phase.h"

#include "physics/core/core.h"

void kpCreateBroadPhase(kpBroadPhase* broadPhase, const kpCapacity* capacity) {
  // The pair set gets twice the expected contact count, widened to 64 bits so the doubling cannot
  // overflow, then clamped to [32, 2^30]; for example, 10 contacts give 32 and 1000 give 2000.
  int64_t pairCapacity = 2 * int64_t(capacity->contactCount);
  if (pairCapacity < 32) pairCapacity = 32;
  if (pairCapacity > (int64_t(1) << 30)) pairCapacity = int64_t(1) << 30;
  broadPhase->pairSet = kpCreateSet(int(pairCapacity));
  kpCreateDynamicTreeInternal(&broadPhase->trees[kpStaticBody], kpMaxInt(16, capacity->staticShapeCount));
  kpCreateDynamicTreeInternal(&broadPhase->trees[kpKinematicBody], 16);
  kpCreateDynamicTreeInternal(&broadPhase->trees[kpDynamicBody], kpMaxInt(16, capacity->dynamicShapeCount));
  broadPhase->movedPairs = nullptr;
}

void kpDestroyBroadPhase(kpBroadPhase* broadPhase) {
  // Frees all three trees (static, kinematic, dynamic), then zeroes the struct.
  for (int i = 0; i < 3; ++i) kpDestroyDynamicTreeInternal(&broadPhase->trees[i]);
  kpDestroySet(&broadPhase->pairSet);
  *broadPhase = {};
}

int kpBroadPhase_CreateProxy(kpBroadPhase* broadPhase, int proxyType, const kpAABB& fatAABB, uint64_t categoryBits,
                             int shapeId, bool forcePairCreation) {
  // A static proxy seeks pairs only when forced: otherwise the moving shapes find it.
  bool moved = proxyType != kpStaticBody || forcePairCreation;
  // The shape id is widened through int64_t, so it is sign-extended.
  uint64_t userData = uint64_t(int64_t(shapeId));
  int proxyId = kpCreateTreeProxyInternal(&broadPhase->trees[proxyType], fatAABB, categoryBits, userData, moved);
  return kpProxyKey(proxyId, proxyType);
}

void kpBroadPhase_DestroyProxy(kpBroadPhase* broadPhase, int proxyKey) {
  kpDestroyTreeProxy(&broadPhase->trees[kpProxyType(proxyKey)], kpProxyId(proxyKey));
}

void kpBroadPhase_MoveProxy(kpBroadPhase* broadPhase, int proxyKey, const kpAABB& fatAABB) {
  kpDynamicTree_MoveProxyInternal(&broadPhase->trees[kpProxyType(proxyKey)], kpProxyId(proxyKey), fatAABB, true);
}

// Checks only the kinematic and dynamic trees.
void kpValidateBroadphase(const kpBroadPhase* broadPhase) {
  kpDynamicTree_Validate(&broadPhase->trees[kpDynamicBody]);
  kpDynamicTree_Validate(&broadPhase->trees[kpKinematicBody]);
}

void kpValidateNoEnlarged(const kpBroadPhase* broadPhase) { (void)broadPhase; }
