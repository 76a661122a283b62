// Tests of the determinism helpers: the state hash, the room generator, the FP environment and the version.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "game/foundation/determinism.h"
#include "game/foundation/version.h"
#include "game/foundation/version_stamp.h"
#include "platform/platform.h"

bool ContractingBuildProbe();  // the probe compiled with contraction and FMA on

namespace {

// Copies the bits with memcpy, which reads a float's representation without breaking aliasing
// rules.
uint32_t Bits(float x) {
  uint32_t b;
  std::memcpy(&b, &x, 4);
  return b;
}

TEST(StateHash, StartsFromItsOwnBasisAndFeedsBytesInOrder) {
  uint64_t h = kestu_hash_init();
  EXPECT_EQ(h, 0x14650FB0739D0383ull);
  // Hashing zero bytes leaves the state as it was, and the call returns the updated state.
  EXPECT_EQ(kestu_hash_bytes(&h, "", 0), 0x14650FB0739D0383ull);
  kestu_hash_bytes(&h, "abc", 3);
  EXPECT_EQ(h, 0xE16801510DB89EFDull);

  uint64_t by_bytes = kestu_hash_init();
  // Feeding one byte at a time gives the same state as feeding one block, so input can be split
  // freely.
  for (char c : std::string("abc")) kestu_hash_u8(&by_bytes, uint8_t(c));
  EXPECT_EQ(by_bytes, h);
}

TEST(StateHash, FloatsAreFedAsTheirLittleEndianBits) {
  uint64_t f = kestu_hash_init();
  uint64_t returned = kestu_hash_f32(&f, 1.0f);
  EXPECT_EQ(returned, f);
  // 1.0f has the bits 0x3F800000. Stored little-endian, that is the byte sequence below, so
  // hashing the float equals hashing these four bytes.
  const uint8_t one[] = {0x00, 0x00, 0x80, 0x3F};
  uint64_t b = kestu_hash_init();
  kestu_hash_bytes(&b, one, 4);
  EXPECT_EQ(f, b);

  uint64_t zero = kestu_hash_init();
  uint64_t negative_zero = kestu_hash_init();
  kestu_hash_f32(&zero, 0.0f);
  kestu_hash_f32(&negative_zero, -0.0f);
  // The hash sees the sign bit, so the two zeros differ here even though they compare equal as
  // floats.
  EXPECT_NE(zero, negative_zero);
}

TEST(RoomGenerator, DrawsTheSharedSequence) {
  struct Case {
    uint64_t seed;
    uint32_t draws[3];
  } cases[] = {
      {0, {908834774u, 1093944153u, 1392341196u}},
      {1, {1117679911u, 158336759u, 1600421088u}},
  };
  for (const Case& c : cases) {
    uint64_t s;
    kestu_rng_seed(&s, c.seed);
    if (c.seed == 0) {
      // Seed 0 does not leave the state at 0; the state becomes 1.
      EXPECT_EQ(s, 1u);
    }
    for (uint32_t expected : c.draws) EXPECT_EQ(kestu_rng_u32(&s), expected) << c.seed;
  }
}

TEST(RoomGenerator, UniformDrawCoversTheLowerHalfOnly) {
  uint64_t s;
  kestu_rng_seed(&s, 0);
  float v = kestu_rng_uniform(&s, 0.25f, 0.75f);
  // 0.25 + 0.5 × 908834774 / 2^32 gives this value, using the first seed-0 draw pinned above.
  // Every pinned draw is below 2^31, which fits a result that never leaves the lower half of the
  // range.
  EXPECT_EQ(v, 0.355802298f);
  EXPECT_EQ(Bits(v), Bits(0.355802298f));

  // A draw advances the state exactly like an integer draw.
  uint64_t a, b;
  kestu_rng_seed(&a, 9);
  kestu_rng_seed(&b, 9);
  // With lo equal to hi, the draw returns lo exactly, yet still consumes one integer draw.
  EXPECT_EQ(kestu_rng_uniform(&a, 2.0f, 2.0f), 2.0f);
  kestu_rng_u32(&b);
  EXPECT_EQ(a, b);

  kestu_rng_seed(&s, 12345);
  for (int i = 0; i < 10000; ++i) {
    float lo = -3.0f, hi = 5.0f;
    float x = kestu_rng_uniform(&s, lo, hi);
    ASSERT_GE(x, lo);
    // For lo -3 and hi 5, every draw stays between -3 and 1.
    ASSERT_LE(x, lo + (hi - lo) / 2);
  }
}

// Sets MXCSR for one scope and restores it after.
class ScopedMxcsr {
 public:
  // The destructor restores the saved value even when an assertion leaves the scope early, so
  // later tests run under the original mode.
  explicit ScopedMxcsr(uint32_t value) : saved_(plat_mxcsr_get()) { plat_mxcsr_set(value); }
  ~ScopedMxcsr() { plat_mxcsr_set(saved_); }

 private:
  uint32_t saved_;
};

TEST(FloatingPointEnvironment, OnlyRoundingAndSubnormalModesMatter) {
  // The test process itself must start in an accepted mode.
  ASSERT_TRUE(kestu_fpenv_ok());
  // In MXCSR, bit 15 (0x8000) is flush-to-zero, bit 6 (0x40) is denormals-are-zero and bits 13–14
  // (0x6000) are rounding control. Only those bits make the environment fail, as the cases with a
  // changed mask or a raised flag show.
  struct Case {
    uint32_t mxcsr;
    bool ok;
    const char* text;
  } cases[] = {
      {0x1F80, true, "mxcsr=0x1f80 rc=0 ftz=0 daz=0"},
      {0x1F00, true, "mxcsr=0x1f00 rc=0 ftz=0 daz=0"},  // a mask changed
      {0x1F81, true, "mxcsr=0x1f81 rc=0 ftz=0 daz=0"},  // a flag raised
      {0x9F80, false, "mxcsr=0x9f80 rc=0 ftz=1 daz=0"},
      {0x1FC0, false, "mxcsr=0x1fc0 rc=0 ftz=0 daz=1"},
      {0x3F80, false, "mxcsr=0x3f80 rc=1 ftz=0 daz=0"},
      {0x5F80, false, "mxcsr=0x5f80 rc=2 ftz=0 daz=0"},
      {0x7F80, false, "mxcsr=0x7f80 rc=3 ftz=0 daz=0"},
  };
  for (const Case& c : cases) {
    bool ok;
    char text[64];
    {
      // The inner block restores MXCSR before the assertions run, so gtest's own code never runs
      // under flush-to-zero or a changed rounding mode.
      ScopedMxcsr scoped(c.mxcsr);
      ok = kestu_fpenv_ok();
      kestu_fpenv_describe(text, sizeof text);
    }
    EXPECT_EQ(ok, c.ok) << c.text;
    EXPECT_STREQ(text, c.text);
  }
}

TEST(FloatingPointEnvironment, DescriptionIsCutToTheBuffer) {
  ScopedMxcsr scoped(0x1F80);
  char text[8];
  std::memset(text, 'x', sizeof text);
  // The text is cut to 7 characters plus a terminator, and the buffer is returned. A one-byte
  // buffer gets only the terminator, and a null buffer returns null.
  EXPECT_EQ(kestu_fpenv_describe(text, sizeof text), text);
  EXPECT_STREQ(text, "mxcsr=0");
  char one = 'x';
  kestu_fpenv_describe(&one, 1);
  EXPECT_EQ(one, '\0');
  EXPECT_EQ(kestu_fpenv_describe(nullptr, 0), nullptr);
}

TEST(ContractionProbe, SeesFusionOnlyWhereTheBuildFuses) {
  EXPECT_FALSE(kestu_fp_contraction_detected());
  // The contracting unit is compiled with FMA on, so its probe is called only where the processor
  // has FMA.
  if (!__builtin_cpu_supports("fma")) GTEST_SKIP() << "no FMA on this processor";
  EXPECT_TRUE(ContractingBuildProbe());
}

TEST(VersionText, IsFormattedOnceAndShared) {
  EXPECT_EQ(kestu_version_major(), 0);
  EXPECT_EQ(kestu_version_minor(), 2);
  EXPECT_EQ(kestu_version_patch(), 0);
  EXPECT_EQ(kestu_version_build(), 458);
  EXPECT_STREQ(kestu_build_commit(), KESTU_BUILD_COMMIT);
  EXPECT_EQ(KESTU_SIM_VERSION, 21u);

  // First calls from two threads at once get the same buffer and text.
  const char* seen[4] = {};
  // Both threads race on the first call. Equal pointers show that the text is built once and
  // shared.
  std::thread t1([&] { seen[0] = kestu_version_full(), seen[1] = kestu_version_short(); });
  std::thread t2([&] { seen[2] = kestu_version_full(), seen[3] = kestu_version_short(); });
  t1.join();
  t2.join();
  EXPECT_EQ(seen[0], seen[2]);
  EXPECT_EQ(seen[1], seen[3]);

  const char* first = kestu_version_full();
  for (int i = 0; i < 99; ++i) kestu_version_full();
  EXPECT_EQ(kestu_version_full(), first);
  EXPECT_STREQ(first, "kestu 0.2.0 build 458 (" KESTU_BUILD_COMMIT ", " KESTU_BUILD_DATE " " KESTU_BUILD_TIME " UTC)");
  EXPECT_STREQ(kestu_version_short(), "0.2.0 build 458");
}

// The build writes the stamp: a commit of 7 hex digits (the released one
// outside a git checkout) and a UTC date and time.
TEST(VersionText, CarriesTheBuildsStamp) {
  // The date pattern takes months 01–12 and days 01–31 without checking days per month. The time
  // pattern takes 00:00:00 to 23:59:59.
  EXPECT_TRUE(std::regex_match(KESTU_BUILD_COMMIT, std::regex("[0-9a-f]{7}"))) << KESTU_BUILD_COMMIT;
  EXPECT_TRUE(std::regex_match(KESTU_BUILD_DATE, std::regex("[0-9]{4}-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])")))
      << KESTU_BUILD_DATE;
  EXPECT_TRUE(std::regex_match(KESTU_BUILD_TIME, std::regex("([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]")))
      << KESTU_BUILD_TIME;
}

}  // namespace
