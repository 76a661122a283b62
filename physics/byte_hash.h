// A small byte hash: hash = hash * 33 + byte for each byte, wrapping at 32 bits.
#pragma once

#include <cstdint>

// Folds `count` bytes into `hash`; a count of 0 or less returns `hash`.
uint32_t kpHash(uint32_t hash, const uint8_t* data, int count);
