// Internal to the engine; not part of physics/kp.h.
// The step's scratch arena. Blocks are released newest first; a request the
// arena cannot hold comes from the heap, so a step never fails for want of
// space. The allocator remembers the largest total it was asked for, and
// between steps kpGrowStack enlarges the arena to half again that peak, so
// the next step of the same size runs without heap traffic.
//
// Not locked: only the stepping thread (or the island split while the
// stepping thread keeps off it) allocates and frees.
#pragma once

#include <cstdint>

typedef struct kpStackEntry {
  char* pointer;
  const char* name;  // the caller's label, kept but never read
  int64_t size;      // after rounding to 64 bytes
  bool usedHeap;     // the arena was short
} kpStackEntry;

// Totals are 64-bit so that requests near 2 GiB cannot overflow them; the
// arena itself stays below 2 GiB.
typedef struct kpStackAllocator {
  char* buffer;
  int capacity;           // arena bytes
  int offset;             // arena bytes in use, from its start
  int64_t allocation;     // bytes of all live blocks, arena and heap
  int64_t maxAllocation;  // the largest allocation ever reached
  kpStackEntry* entries;  // live blocks, oldest first
  int entryCount;
  int entryCapacity;
} kpStackAllocator;

kpStackAllocator kpCreateStack(int capacity);
// Frees the arena and the entry array; there are no live blocks between steps.
void kpDestroyStack(kpStackAllocator* alloc);

// A 64-byte aligned block of at least `size` bytes, contents not cleared.
void* kpStackAlloc(kpStackAllocator* alloc, int size, const char* name);
// Releases the newest live block, which must be `mem`.
void kpStackFree(kpStackAllocator* alloc, void* mem);
// After a step: when the peak outgrew the arena, replaces it by one of
// peak + peak / 2 bytes (contents not kept). The arena never shrinks.
void kpGrowStack(kpStackAllocator* alloc);

int kpGetStackCapacity(const kpStackAllocator* alloc);
int kpGetStackAllocation(const kpStackAllocator* alloc);
int kpGetMaxStackAllocation(const kpStackAllocator* alloc);
