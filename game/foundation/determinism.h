// What bit-for-bit agreement between peers rests on: the 64-bit state hash
// that rooms feed their state into, the room's random generator, and the
// checks that the processor's floating-point environment and the build's own
// arithmetic are the deterministic ones. Every constant here is shared with
// the game server and with stored tick logs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// ---- State hash: FNV-1a over bytes, from a basis of its own ------------------

inline constexpr uint64_t KESTU_HASH_BASIS = 0x14650FB0739D0383ull;
inline constexpr uint64_t KESTU_HASH_PRIME = 0x100000001B3ull;

inline uint64_t kestu_hash_init() { return KESTU_HASH_BASIS; }

inline uint64_t kestu_hash_u8(uint64_t* hash, uint8_t byte) {
  *hash = (*hash ^ byte) * KESTU_HASH_PRIME;
  return *hash;
}

// Feeds count bytes in order; returns the new state.
inline uint64_t kestu_hash_bytes(uint64_t* hash, const void* bytes, size_t count) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  uint64_t h = *hash;
  for (size_t i = 0; i < count; ++i) h = (h ^ p[i]) * KESTU_HASH_PRIME;
  *hash = h;
  return h;
}

// Feeds the float's bit pattern lowest byte first, so 0.0 and -0.0 differ.
inline uint64_t kestu_hash_f32(uint64_t* hash, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  uint64_t h = *hash;
  for (int i = 0; i < 4; ++i) h = (h ^ uint8_t(bits >> (8 * i))) * KESTU_HASH_PRIME;
  *hash = h;
  return h;
}

// ---- Random generator: a 64-bit linear congruential generator ---------------

void kestu_rng_seed(uint64_t* state, uint64_t seed);
// Advances the state; a value from 0 to 2^31 - 1.
uint32_t kestu_rng_u32(uint64_t* state);
// Advances the state once; a value from lo up to the midpoint of lo and hi,
// not the whole range: the peers draw the same half.
float kestu_rng_uniform(uint64_t* state, float lo, float hi);

// ---- Floating-point checks -----------------------------------------------------

// True while MXCSR rounds to nearest with neither flush-to-zero nor
// denormals-are-zero; exception masks and flags are not looked at.
bool kestu_fpenv_ok();
// "mxcsr=0x%04x rc=%u ftz=%u daz=%u", cut to the buffer; returns the buffer.
char* kestu_fpenv_describe(char* buffer, size_t size);
// True when this build fuses a multiply and an add.
bool kestu_fp_contraction_detected();
