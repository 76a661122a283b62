// Process-wide engine services: allocation hooks, the log, the length scale
// and the version. Set these up before any world exists.
#pragma once

#include <cstdint>

// ---- Allocation ----------------------------------------------------------------

// Returns a block of `size` bytes aligned to `alignment`; size is always a
// multiple of 64 and alignment is 64. Called from worker threads. Sizes are
// 64-bit so that a large request never reaches the hook cut short. Null, like
// a failure of the aligned heap, ends the process: "Physics: out of memory
// allocating N bytes" on standard error, status 1.
typedef void* kpAllocFcn(uint64_t size, int alignment);
// Releases a block from kpAllocFcn; size is the rounded size it was made with.
typedef void kpFreeFcn(void* mem, uint64_t size);

// Installs both hooks (either may be null for the aligned heap).
void kpSetAllocator(kpAllocFcn* allocFcn, kpFreeFcn* freeFcn);
// Bytes the engine holds, counted with the sizes it asked for (not rounded).
int64_t kpGetByteCount();

// ---- Log -----------------------------------------------------------------------

typedef void kpLogFcn(const char* message);
typedef int kpAssertFcn(const char* condition, const char* fileName, int lineNumber);

// Replaces the log function; null restores the default ("Physics: %s\n" on stdout).
void kpSetLogCallback(kpLogFcn* logFcn);
// Kept for callers that install one: the engine performs no assertions.
void kpSetAssertCallback(kpAssertFcn* assertFcn);

// ---- Length scale -------------------------------------------------------------

// Length units per meter (L). Every length tolerance scales with it.
void kpSetLengthUnitsPerMeter(float lengthUnits);
float kpGetLengthUnitsPerMeter();

// ---- Version -------------------------------------------------------------------

typedef struct kpVersion {
  int major;
  int minor;
  int revision;
} kpVersion;

kpVersion kpGetVersion();
// False: stored quantities are 32-bit floats.
bool kpIsDoublePrecision();
