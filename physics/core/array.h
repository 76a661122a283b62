// Internal to the engine; not part of physics/kp.h.
// The growable record array of the world, its solver sets, islands and graph
// colours: {pointer, count, capacity}. An append to a full array grows it from
// 0 to 8 records, then doubles it. Records are moved as bytes, and new slots
// start zeroed, so record bytes depend only on the calls made, never on heap
// contents. Element order is simulation state: removal moves the last record
// into the hole, and the caller fixes the moved record's owner.
#pragma once

#include <cstring>
#include <type_traits>

#include "physics/core/core.h"

template <typename T>
struct kpArray {
  T* data;
  int count;
  int capacity;
};
static_assert(sizeof(kpArray<int>) == 16);

// Grows the storage to exactly `capacity` records when it holds fewer.
template <typename T>
void kpArray_Reserve(kpArray<T>& a, int capacity) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (capacity <= a.capacity) return;
  a.data = static_cast<T*>(kpGrowAllocZero(a.data, uint64_t(a.capacity) * sizeof(T), uint64_t(capacity) * sizeof(T)));
  a.capacity = capacity;
}

// Appends a zeroed record and returns it.
template <typename T>
T* kpArray_AddZeroed(kpArray<T>& a) {
  if (a.count == a.capacity) kpArray_Reserve(a, a.capacity == 0 ? 8 : 2 * a.capacity);
  T* slot = a.data + a.count;
  memset(static_cast<void*>(slot), 0, sizeof(T));
  a.count += 1;
  return slot;
}

// Appends a byte copy of `value` (padding included) and returns its index.
template <typename T>
int kpArray_Push(kpArray<T>& a, const T& value) {
  if (a.count == a.capacity) kpArray_Reserve(a, a.capacity == 0 ? 8 : 2 * a.capacity);
  memcpy(static_cast<void*>(a.data + a.count), &value, sizeof(T));
  return a.count++;
}

// Removes record `index` by moving the last record into it. Returns true when
// a record moved, so the caller must update that record's owner.
template <typename T>
bool kpArray_RemoveSwap(kpArray<T>& a, int index) {
  int last = a.count - 1;
  bool moved = index != last;
  if (moved) memcpy(static_cast<void*>(a.data + index), a.data + last, sizeof(T));
  a.count = last;
  return moved;
}

template <typename T>
void kpArray_Destroy(kpArray<T>& a) {
  kpFree(a.data, uint64_t(a.capacity) * sizeof(T));
  a.data = nullptr;
  a.count = 0;
  a.capacity = 0;
}
