// Internal to the engine; not part of physics/kp.h.
// An open-addressing set of nonzero 64-bit keys (the broad phase's pair keys)
// with linear probing and backward-shift removal, no tombstones.
//
// Snapshot images copy the slot array slot for slot, so the layout after any
// sequence of additions and removals is part of the simulation state: keep the
// probe order, the growth rule and the removal shifts exactly as they are.
#pragma once

#include <cstdint>

typedef struct kpHashSet {
  uint64_t* keys;     // capacity slots; 0 marks an empty slot
  uint32_t capacity;  // a power of two, at least 16
  uint32_t count;     // never above capacity / 2, so every probe meets an empty slot
} kpHashSet;

// The key hash (a 64-bit finaliser, low 32 bits); its low bits pick the home slot.
uint32_t kpKeyHash(uint64_t key);

// Capacity 16 for requests of 16 or less, else the next power of two.
kpHashSet kpCreateSet(int capacity);
void kpDestroySet(kpHashSet* set);
// Empties the set, keeping its capacity.
void kpClearSet(kpHashSet* set);

bool kpContainsKey(const kpHashSet* set, uint64_t key);
// As kpContainsKey with the probe started from hash = kpKeyHash(key), for
// callers that hash a batch of keys first.
bool kpContainsHashedKey(const kpHashSet* set, uint64_t key, uint32_t hash);
// True when the key was already present (nothing changes); else adds it.
bool kpAddKey(kpHashSet* set, uint64_t key);
// True when the key was present and is now removed.
bool kpRemoveKey(kpHashSet* set, uint64_t key);

// Bytes of the slot array.
int kpGetHashSetBytes(const kpHashSet* set);
