// Tests of the byte hash against known values.
#include <gtest/gtest.h>

#include "physics/kp.h"

namespace {

TEST(ByteHash, MatchesKnownValues) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  const uint8_t high[] = {0xFF};
  const uint8_t a[] = {'a'};
  struct Case {
    uint32_t seed;
    const uint8_t* data;
    int count;
    uint32_t expected;
  } cases[] = {
      {5381, abc, 3, 193485963u},
      {5381, abc, 0, 5381u},
      {5381, abc, -1, 5381u},
      // Bytes are unsigned: 0xFF adds 255, not -1.
      {0, high, 1, 255u},
      // 32-bit wrap-around: (2^32 - 1) * 33 + 97 = 64 mod 2^32.
      {0xFFFFFFFFu, a, 1, 64u},
  };
  for (const Case& c : cases) EXPECT_EQ(kpHash(c.seed, c.data, c.count), c.expected) << c.count;
}

}  // namespace
