/*
 * Implements the room's random generator and the floating-point environment checks. The generator
 * state is one 64-bit word: seeding mixes the seed in, each draw advances it by a linear
 * congruential step, and the uniform draw is built from a single 31-bit draw. The contraction
 * probe is inlined here, so it reports on this file's own compiler flags.
 */
#include "game/foundation/determinism.h"

#include <cstdio>

#include "game/foundation/contraction_probe.h"
#include "platform/platform.h"

namespace {

constexpr uint64_t kSeedMultiplier = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kLcgMultiplier = 6364136223846793005ull;
constexpr uint64_t kLcgIncrement = 1442695040888963407ull;
constexpr float kTwoToMinus32 = 0x1p-32f;
static_assert(kTwoToMinus32 == 2.3283064e-10f);

// Rounding control (bits 13-14), flush-to-zero (15), denormals-are-zero (6).
constexpr uint32_t kNonDeterministicBits = 0xE040u;

}  // namespace

void kestu_rng_seed(uint64_t* state, uint64_t seed) { *state = seed * kSeedMultiplier + 1; }

uint32_t kestu_rng_u32(uint64_t* state) {
  *state = *state * kLcgMultiplier + kLcgIncrement;
  // Takes the top 31 bits, the best mixed in a power-of-two LCG.
  return uint32_t(*state >> 33);
}

float kestu_rng_uniform(uint64_t* state, float lo, float hi) {
  // Each step rounds on its own, in this order: peers must draw the same bits.
  float d = hi - lo;
  uint32_t v = kestu_rng_u32(state);
  float t = float(v) * kTwoToMinus32;
  t = t * d;
  return t + lo;
}

bool kestu_fpenv_ok() { return (plat_mxcsr_get() & kNonDeterministicBits) == 0; }

char* kestu_fpenv_describe(char* buffer, size_t size) {
  uint32_t m = plat_mxcsr_get();
  std::snprintf(buffer, size, "mxcsr=0x%04x rc=%u ftz=%u daz=%u", m, (m >> 13) & 3u, (m >> 15) & 1u, (m >> 6) & 1u);
  return buffer;
}

bool kestu_fp_contraction_detected() { return ContractionProbe(); }
