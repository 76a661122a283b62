/*
 * Hands out small integer ids: a fresh id comes from the counter nextIndex, while freed ids go
 * onto a growable stack and are reused first, newest on top. The stack is the pool's only heap
 * memory, allocated at creation and doubled when full.
 */
#include "physics/core/id_pool.h"

#include "physics/core/core.h"

namespace {
constexpr int kInitialFreeCapacity = 32;

uint64_t FreeStackBytes(int capacity) { return uint64_t(capacity) * sizeof(int); }
}  // namespace

kpIdPool kpCreateIdPool() {
  kpIdPool pool = {};
  pool.freeCapacity = kInitialFreeCapacity;
  pool.freeIds = static_cast<int*>(kpAlloc(FreeStackBytes(pool.freeCapacity)));
  return pool;
}

void kpDestroyIdPool(kpIdPool* pool) {
  kpFree(pool->freeIds, FreeStackBytes(pool->freeCapacity));
  *pool = {};
}

// Reuse comes before growth: freeing 3 then 7 makes the next two calls return 7, then 3.
int kpAllocId(kpIdPool* pool) {
  if (pool->freeCount > 0) {
    pool->freeCount -= 1;
    return pool->freeIds[pool->freeCount];
  }
  int id = pool->nextIndex;
  pool->nextIndex += 1;
  return id;
}

void kpFreeId(kpIdPool* pool, int id) {
  if (pool->freeCount == pool->freeCapacity) {
    int newCapacity = pool->freeCapacity == 0 ? 8 : 2 * pool->freeCapacity;
    pool->freeIds =
        static_cast<int*>(kpGrowAlloc(pool->freeIds, FreeStackBytes(pool->freeCapacity), FreeStackBytes(newCapacity)));
    pool->freeCapacity = newCapacity;
  }
  pool->freeIds[pool->freeCount] = id;
  pool->freeCount += 1;
}

void kpValidateFreeId(kpIdPool*, int) {}
void kpValidateUsedId(kpIdPool*, int) {}
