// Internal to the engine; not part of physics/kp.h.
// Small integer ids for a world's records. Which id a new record gets depends
// only on the order of earlier allocations and frees: freed ids come back
// last freed first, so peers making the same calls get the same ids.
#pragma once

#include <cstdint>

typedef struct kpIdPool {
  int* freeIds;  // stack of freed ids, most recently freed on top
  int freeCount;
  int freeCapacity;  // in ids
  int nextIndex;     // one past the largest id ever handed out
} kpIdPool;

// Live ids: nextIndex - freeCount.
kpIdPool kpCreateIdPool();
void kpDestroyIdPool(kpIdPool* pool);

// Pops the most recently freed id, or hands out nextIndex.
int kpAllocId(kpIdPool* pool);
// The pool trusts its callers: never free an id twice or one never handed out.
void kpFreeId(kpIdPool* pool, int id);

// Checking hooks; they do nothing.
void kpValidateFreeId(kpIdPool* pool, int id);
void kpValidateUsedId(kpIdPool* pool, int id);
