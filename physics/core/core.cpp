/*
 * Holds the engine's process-wide settings: optional allocator hooks, a running count of allocated
 * bytes, the log handler, and the length scale that the tolerance getters multiply by. When each
 * kpAlloc is matched by a kpFree given the same size, the byte counter returns to its starting
 * value.
 */
#include "physics/core/core.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "physics/math_functions.h"

namespace {
kpAllocFcn* kp_allocFcn = nullptr;
kpFreeFcn* kp_freeFcn = nullptr;
// Relaxed ordering suffices for a statistic that orders no other memory.
std::atomic<int64_t> kp_byteCount{0};
std::atomic<kpLogFcn*> kpLogHandler{kpDefaultLogFcn};
float kp_lengthUnitsPerMeter = 1.0f;

// Every caller writes into the block it gets, so a failed allocation ends the
// process rather than hand out null. The message goes straight to standard
// error: the log function may allocate, and another thread may hold a
// stream's lock. _Exit runs no exit handlers, which could wait on the very
// worker that ran out.
[[noreturn, gnu::cold, gnu::noinline]] void kpOutOfMemory(uint64_t rounded) {
  char message[96];
  const int length = snprintf(message, sizeof message, "Physics: out of memory allocating %llu bytes\n",
                              static_cast<unsigned long long>(rounded));
  if (length > 0) (void)!write(STDERR_FILENO, message, size_t(length));
  _Exit(EXIT_FAILURE);
}
}  // namespace

void kpSetAllocator(kpAllocFcn* allocFcn, kpFreeFcn* freeFcn) {
  kp_allocFcn = allocFcn;
  kp_freeFcn = freeFcn;
}

int64_t kpGetByteCount() { return kp_byteCount.load(std::memory_order_relaxed); }

void* kpAlloc(uint64_t size) {
  // A request for zero bytes returns null without touching the counter or the allocator.
  if (size == 0) return nullptr;
  // The counter tracks requested bytes, not the rounded size, so kpFree must be given the same
  // size in order to subtract it.
  kp_byteCount.fetch_add(int64_t(size), std::memory_order_relaxed);
  uint64_t rounded = kpRoundAllocSize(size);
  // Blocks are 64-byte aligned on either path; the hook receives the rounded size and the
  // alignment.
  void* mem = kp_allocFcn != nullptr ? kp_allocFcn(rounded, 64) : std::aligned_alloc(64, rounded);
  if (mem == nullptr) [[unlikely]] {
    kpOutOfMemory(rounded);
  }
  return mem;
}

void* kpAllocZero(uint64_t size) {
  void* mem = kpAlloc(size);
  if (mem != nullptr) memset(mem, 0, size);
  return mem;
}

void kpFree(void* mem, uint64_t size) {
  if (mem == nullptr) return;
  if (kp_freeFcn != nullptr) {
    // A custom free hook receives the same rounded size that kpAlloc passed to the allocator.
    kp_freeFcn(mem, size == 0 ? 0 : kpRoundAllocSize(size));
  } else {
    std::free(mem);
  }
  kp_byteCount.fetch_sub(int64_t(size), std::memory_order_relaxed);
}

void* kpGrowAlloc(void* oldMem, uint64_t oldSize, uint64_t newSize) {
  void* mem = kpAlloc(newSize);
  if (oldSize > 0) {
    // The old contents are copied into the new block before the old block is released.
    if (mem != nullptr && oldMem != nullptr) memcpy(mem, oldMem, oldSize);
    kpFree(oldMem, oldSize);
  }
  return mem;
}

void* kpGrowAllocZero(void* oldMem, uint64_t oldSize, uint64_t newSize) {
  void* mem = kpGrowAlloc(oldMem, oldSize, newSize);
  if (mem != nullptr && newSize > oldSize) {
    // Only the grown tail is zeroed; growing from 16 to 48 bytes clears bytes 16 to 47.
    memset(static_cast<char*>(mem) + oldSize, 0, newSize - oldSize);
  }
  return mem;
}

void kpDefaultLogFcn(const char* message) { printf("Physics: %s\n", message); }

void kpSetLogCallback(kpLogFcn* logFcn) {
  // Passing null restores the default printing handler.
  kpLogHandler.store(logFcn != nullptr ? logFcn : kpDefaultLogFcn, std::memory_order_relaxed);
}

void kpSetAssertCallback(kpAssertFcn*) {}

void kpLog(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  // Messages longer than the 512-byte buffer are truncated by vsnprintf.
  vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  kpLogHandler.load(std::memory_order_relaxed)(buffer);
}

void kpSetLengthUnitsPerMeter(float lengthUnits) {
  if (kpCheckFails(kpIsValidFloat(lengthUnits) && lengthUnits > 0.0f,
                   "kpIsValidFloat( lengthUnits ) && lengthUnits > 0.0f", "kpSetLengthUnitsPerMeter")) {
    // An invalid or non-positive scale leaves the current value unchanged.
    return;
  }
  kp_lengthUnitsPerMeter = lengthUnits;
}

float kpGetLengthUnitsPerMeter() { return kp_lengthUnitsPerMeter; }

// These values scale with the length unit: at 100 units per metre, slop is 0.5, the speculative
// distance is 2 and huge is 1e7.
float kpLinearSlop() { return 0.005f * kp_lengthUnitsPerMeter; }
float kpSpeculativeDistance() { return (0.005f * kp_lengthUnitsPerMeter) * 4.0f; }
float kpHuge() { return 100000.0f * kp_lengthUnitsPerMeter; }

kpVersion kpGetVersion() { return kpVersion{3, 2, 0}; }
bool kpIsDoublePrecision() { return false; }
