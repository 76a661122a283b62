#include "physics/core/hash_set.h"

#include <bit>
#include <cstring>

#include "physics/core/core.h"

namespace {
constexpr uint32_t kMinCapacity = 16;

uint64_t SlotBytes(uint32_t capacity) { return uint64_t(capacity) * sizeof(uint64_t); }

// The slot holding `key`, or the first empty slot of its probe walk.
uint32_t FindSlot(const kpHashSet* set, uint64_t key, uint32_t hash) {
  uint32_t mask = set->capacity - 1;
  uint32_t index = hash & mask;
  while (set->keys[index] != 0 && set->keys[index] != key) index = (index + 1) & mask;
  return index;
}

void Grow(kpHashSet* set) {
  uint32_t oldCapacity = set->capacity;
  uint64_t* oldKeys = set->keys;
  set->count = 0;
  set->capacity = 2 * oldCapacity;
  set->keys = static_cast<uint64_t*>(kpAllocZero(SlotBytes(set->capacity)));
  // Ascending old slot order: the new layout depends on it.
  for (uint32_t i = 0; i < oldCapacity; ++i) {
    uint64_t key = oldKeys[i];
    if (key == 0) continue;
    uint32_t index = FindSlot(set, key, kpKeyHash(key));
    set->keys[index] = key;
    set->count += 1;
  }
  kpFree(oldKeys, SlotBytes(oldCapacity));
}
}  // namespace

uint32_t kpKeyHash(uint64_t key) {
  uint64_t h = key;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return static_cast<uint32_t>(h);
}

kpHashSet kpCreateSet(int capacity) {
  kpHashSet set = {};
  set.capacity = capacity > int(kMinCapacity) ? std::bit_ceil(uint32_t(capacity)) : kMinCapacity;
  set.keys = static_cast<uint64_t*>(kpAllocZero(SlotBytes(set.capacity)));
  return set;
}

void kpDestroySet(kpHashSet* set) {
  kpFree(set->keys, SlotBytes(set->capacity));
  *set = {};
}

void kpClearSet(kpHashSet* set) {
  set->count = 0;
  memset(set->keys, 0, SlotBytes(set->capacity));
}

bool kpContainsKey(const kpHashSet* set, uint64_t key) { return kpContainsHashedKey(set, key, kpKeyHash(key)); }

bool kpContainsHashedKey(const kpHashSet* set, uint64_t key, uint32_t hash) {
  return set->keys[FindSlot(set, key, hash)] == key;
}

bool kpAddKey(kpHashSet* set, uint64_t key) {
  uint32_t hash = kpKeyHash(key);
  uint32_t index = FindSlot(set, key, hash);
  if (set->keys[index] == key) return true;
  // Growth comes after the presence test: a full set that is asked for a key
  // it holds does not grow.
  if (2 * set->count >= set->capacity) {
    Grow(set);
    index = FindSlot(set, key, hash);
  }
  set->keys[index] = key;
  set->count += 1;
  return false;
}

bool kpRemoveKey(kpHashSet* set, uint64_t key) {
  uint32_t mask = set->capacity - 1;
  uint32_t hole = FindSlot(set, key, kpKeyHash(key));
  if (set->keys[hole] == 0) return false;
  set->keys[hole] = 0;
  set->count -= 1;

  // Backward shift: pull later keys of the cluster into the hole whenever the
  // hole lies on their probe path, so no key is ever cut off from its home.
  for (uint32_t i = (hole + 1) & mask; set->keys[i] != 0; i = (i + 1) & mask) {
    uint32_t home = kpKeyHash(set->keys[i]) & mask;
    bool moves = hole <= i ? (home <= hole || home > i) : (home <= hole && home > i);
    if (moves) {
      set->keys[hole] = set->keys[i];
      set->keys[i] = 0;
      hole = i;
    }
  }
  return true;
}

int kpGetHashSetBytes(const kpHashSet* set) { return int(SlotBytes(set->capacity)); }
