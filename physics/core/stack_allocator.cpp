/*
 * Scratch allocation for a step: blocks are carved from one arena by bumping offset and released
 * newest first, while a request that does not fit goes to the heap and is recorded in the same
 * entry stack, so release stays uniform. The 64-bit running total and its peak drive kpGrowStack,
 * which replaces the arena between steps.
 */
#include "physics/core/stack_allocator.h"

#include <climits>

#include "physics/core/core.h"

namespace {
constexpr int kInitialEntryCapacity = 32;
// The largest arena: the greatest multiple of 64 that an int holds.
constexpr int64_t kMaxArenaBytes = INT_MAX & ~63;

uint64_t EntryBytes(int capacity) { return uint64_t(capacity) * sizeof(kpStackEntry); }

int ClampToInt(int64_t value) { return value > INT_MAX ? INT_MAX : int(value); }
}  // namespace

kpStackAllocator kpCreateStack(int capacity) {
  kpStackAllocator alloc = {};
  alloc.buffer = static_cast<char*>(kpAlloc(uint64_t(capacity)));
  alloc.capacity = capacity;
  alloc.entryCapacity = kInitialEntryCapacity;
  alloc.entries = static_cast<kpStackEntry*>(kpAlloc(EntryBytes(alloc.entryCapacity)));
  return alloc;
}

void kpDestroyStack(kpStackAllocator* alloc) {
  kpFree(alloc->entries, EntryBytes(alloc->entryCapacity));
  kpFree(alloc->buffer, uint64_t(alloc->capacity));
  alloc->buffer = nullptr;
  alloc->capacity = 0;
  alloc->offset = 0;
  alloc->entries = nullptr;
  alloc->entryCount = 0;
  alloc->entryCapacity = 0;
}

void* kpStackAlloc(kpStackAllocator* alloc, int size, const char* name) {
  // Rounded in 64-bit: a size near INT_MAX rounds past what an int holds.
  int64_t rounded = size > 0 ? int64_t(kpRoundAllocSize(uint64_t(size))) : 0;

  kpStackEntry entry;
  entry.name = name;
  entry.size = rounded;
  // Capacity 1024, offset 960 and a 128-byte request would end at 1088, so the block comes from
  // the heap and offset stays 960.
  if (int64_t(alloc->offset) + rounded > int64_t(alloc->capacity)) {
    entry.pointer = static_cast<char*>(kpAlloc(uint64_t(rounded)));
    entry.usedHeap = true;
  } else {
    // Here offset + rounded <= capacity, so the new offset fits an int.
    entry.pointer = alloc->buffer + alloc->offset;
    entry.usedHeap = false;
    alloc->offset += int(rounded);
  }

  // Heap blocks count too, so the peak records the step's full need, not just what the arena held.
  alloc->allocation += rounded;
  if (alloc->allocation > alloc->maxAllocation) alloc->maxAllocation = alloc->allocation;

  if (alloc->entryCount == alloc->entryCapacity) {
    int newCapacity = alloc->entryCapacity == 0 ? 8 : 2 * alloc->entryCapacity;
    alloc->entries = static_cast<kpStackEntry*>(
        kpGrowAlloc(alloc->entries, EntryBytes(alloc->entryCapacity), EntryBytes(newCapacity)));
    alloc->entryCapacity = newCapacity;
  }
  alloc->entries[alloc->entryCount] = entry;
  alloc->entryCount += 1;
  return entry.pointer;
}

void kpStackFree(kpStackAllocator* alloc, void* mem) {
  // Only the newest entry is consulted; mem is used solely to free a heap block, while an arena
  // block just moves offset back.
  const kpStackEntry& entry = alloc->entries[alloc->entryCount - 1];
  if (entry.usedHeap) {
    kpFree(mem, uint64_t(entry.size));
  } else {
    alloc->offset -= int(entry.size);
  }
  alloc->allocation -= entry.size;
  alloc->entryCount -= 1;
}

void kpGrowStack(kpStackAllocator* alloc) {
  if (alloc->maxAllocation <= alloc->capacity) return;
  // Half again the peak: a peak of 1000 bytes yields 1500.
  int64_t newCapacity = alloc->maxAllocation + alloc->maxAllocation / 2;
  if (newCapacity > kMaxArenaBytes) newCapacity = kMaxArenaBytes;
  // At the cap a peak beyond it keeps asking; the arena is already as large as it gets.
  if (newCapacity <= alloc->capacity) return;
  // The old arena is freed before the new one is allocated and nothing is copied, so no arena
  // block may be live here.
  kpFree(alloc->buffer, uint64_t(alloc->capacity));
  alloc->capacity = int(newCapacity);
  alloc->buffer = static_cast<char*>(kpAlloc(uint64_t(newCapacity)));
}

int kpGetStackCapacity(const kpStackAllocator* alloc) { return alloc->capacity; }
// The 64-bit totals are clamped to INT_MAX for these int getters.
int kpGetStackAllocation(const kpStackAllocator* alloc) { return ClampToInt(alloc->allocation); }
int kpGetMaxStackAllocation(const kpStackAllocator* alloc) { return ClampToInt(alloc->maxAllocation); }
