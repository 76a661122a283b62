/*
 * A multiply-by-33 byte hash that continues from the seed passed in.
 */
#include "physics/byte_hash.h"

uint32_t kpHash(uint32_t hash, const uint8_t* data, int count) {
  for (int i = 0; i < count; ++i) hash = hash * 33u + data[i];
  return hash;
}
