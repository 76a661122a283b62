// Engine-internal services shared by every physics source: counted 64-byte
// aligned allocation, the log, the length tolerances and small constants.
#pragma once

#include <cstddef>
#include <cstdint>

#include "physics/base.h"

#define KP_NULL_INDEX (-1)

// ---- Allocation (counted, rounded up to 64-byte lines) --------------------------

// None returns null for a size above 0: memory that runs out ends the process
// with a message (physics/base.h).

void* kpAlloc(uint64_t size);
void* kpAllocZero(uint64_t size);
void kpFree(void* mem, uint64_t size);
void* kpGrowAlloc(void* oldMem, uint64_t oldSize, uint64_t newSize);
void* kpGrowAllocZero(void* oldMem, uint64_t oldSize, uint64_t newSize);

// Requests are rounded to whole 64-byte lines: ((n - 1) | 63) + 1.
constexpr uint64_t kpRoundAllocSize(uint64_t size) { return ((size - 1) | 63) + 1; }

// ---- Log ---------------------------------------------------------------------------

// printf-style into a 512-byte buffer, then to the log function. Never pass
// caller text as the format.
void kpLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void kpDefaultLogFcn(const char* message);

// Logs the refusal of an argument check: "invalid input: <check> in <operation>".
#define KP_INVALID_INPUT(check, operation) kpLog("invalid input: %s in %s\n", check, operation)

// Validates an argument: on failure logs the check's text with the operation's
// name and returns true. The text is a literal, not the stringified condition,
// because it is a logged message that callers match byte for byte:
//   if (kpCheckFails(kpIsValidVec2(v), "kpIsValidVec2( v )", "kpBody_SetLinearVelocity")) return;
inline bool kpCheckFails(bool valid, const char* check, const char* operation) {
  if (valid) return false;
  KP_INVALID_INPUT(check, operation);
  return true;
}

// ---- Length tolerances (read the length scale at each use) -------------------------

float kpLinearSlop();           // 0.005 * L
float kpSpeculativeDistance();  // (0.005 * L) * 4
float kpHuge();                 // 100000 * L

// FLT_EPSILON squared: degenerate segments in distance queries.
constexpr float kpEpsilonSquared = 1.4210855e-14f;
// 1000 * FLT_MIN: floor before normalising.
constexpr float kpTinySquaredLength = 1.17549435e-35f;
