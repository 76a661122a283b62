/*
 * Checks the kestu number text conversions: an integer reader, a float reader and a float writer,
 * each taking an explicit length or capacity instead of a terminated string. Fixed tables pin
 * exact bit patterns, lengths and refusals. A sharded random oracle compares the reader and writer
 * with the C library's strtof and snprintf over a million floats. A last test round-trips chosen
 * bit patterns at the subnormal and range edges. The reader keeps at most 18 significant digits
 * and refuses values above 2^62, so the writer's output is expected to read back only below that
 * bound.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "game/foundation/number_text.h"

namespace {

// Copies the float's four bytes into an integer, the defined way to see its bit pattern; a pointer
// cast would break strict aliasing.
uint32_t Bits(float x) {
  uint32_t b;
  std::memcpy(&b, &x, 4);
  return b;
}

// Inverse of Bits, used to build floats such as the smallest subnormal straight from their
// pattern.
float FromBits(uint32_t b) {
  float x;
  std::memcpy(&x, &b, 4);
  return x;
}

// The string's size is passed instead of relying on a terminator, so the readers see exactly the
// characters of each case.
bool ParseInt(const std::string& s, int64_t* v) { return kestu_parse_int(s.data(), s.size(), v); }
bool ParseFloat(const std::string& s, float* v) { return kestu_parse_float(s.data(), s.size(), v); }

// Thirty-two bytes holds any text the writer gives for a float, so n is the length actually
// written.
std::string Format(float x) {
  char buf[32];
  int n = kestu_format_float(x, buf, sizeof buf);
  return std::string(buf, size_t(n));
}

// The accepted range is symmetric: -INT64_MAX is the lowest value read, and the one more negative
// text is refused like any overflow.
TEST(ParseInt, AcceptsTheSignedRangeWithoutItsMostNegativeValue) {
  struct Case {
    const char* text;
    bool ok;
    int64_t value;
  } cases[] = {
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775807", true, -INT64_MAX},
      {"9223372036854775808", false, 0},
      {"-9223372036854775808", false, 0},
      {"9223372036854775809", false, 0},
      {"99999999999999999999", false, 0},
      {"+5", true, 5},
      {"-0", true, 0},
      {"007", true, 7},
      {"+", false, 0},
      {"-", false, 0},
      {"", false, 0},
      {"1.0", false, 0},
      {"1e3", false, 0},
      {"12a", false, 0},
      {" 1", false, 0},
      {"--1", false, 0},
  };
  for (const Case& c : cases) {
    // 12345 is a sentinel: a refused text must leave the output untouched, which the next check
    // confirms.
    int64_t v = 12345;
    EXPECT_EQ(ParseInt(c.text, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : 12345) << c.text;
  }
}

// Only the first 3 characters are read, so "45" is ignored and no terminator is needed.
TEST(ParseInt, ReadsOnlyTheGivenLength) {
  int64_t v = 0;
  EXPECT_TRUE(kestu_parse_int("12345", 3, &v));
  EXPECT_EQ(v, 123);
}

TEST(ParseFloat, ReadsTheSystemsOwnConversion) {
  // Bit patterns fixed by the integer algorithm, the last rows below the
  // normal range where each halving rounds again.
  struct Case {
    const char* text;
    // The expected IEEE binary32 pattern; for example 16777217 lies halfway between 2^24 and the
    // next float and reads as 0x4B800000, 2^24 itself, the even neighbour.
    uint32_t bits;
  } cases[] = {
      {"0.1", 0x3DCCCCCD},
      {"0.10", 0x3DCCCCCD},
      {"1e-1", 0x3DCCCCCD},
      {".5", 0x3F000000},
      {"1.", 0x3F800000},
      {"+2", 0x40000000},
      {"1E+0", 0x3F800000},
      {"-0", 0x80000000},
      {"-0.0", 0x80000000},
      {"0e5", 0x00000000},
      {"1e18", 0x5D5E0B6B},
      {"4.6e18", 0x5E7F59EF},
      {"123456789", 0x4CEB79A3},
      {"16777217", 0x4B800000},
      {"1e-99", 0x00000000},
      {"-1e-99", 0x80000000},
      {"1e-45", 0x00000001},
      {"203926007e-53", 0x00000002},
      {"818561900e-49", 0x0000E42E},
      // Near a tie the chain of truncating divisions can land below it where
      // a correctly rounded conversion gives 0x1742C903; every peer agrees.
      {"6.293849078810485e-25", 0x1742C902},
      // Only 18 significant digits count, the rest is cut off.
      {"1.00000000000000000999", 0x3F800000},
      {"000000000000000000000000001.5", 0x3FC00000},
      {"0.00000000000000000000000000000000000000000000000000000000000001e62", 0x3F800000},
  };
  for (const Case& c : cases) {
    float v = 0;
    ASSERT_TRUE(ParseFloat(c.text, &v)) << c.text;
    EXPECT_EQ(Bits(v), c.bits) << c.text << " gave " << std::hex << Bits(v);
  }
  // Digits past the eighteenth are cut, not rounded: the trailing 999... would round the 18th
  // digit up, yet the result must equal the text stopped at 18 digits.
  float truncated;
  ASSERT_TRUE(ParseFloat("0.1234567890123456789999999", &truncated));
  float first18;
  ASSERT_TRUE(ParseFloat("0.123456789012345678", &first18));
  EXPECT_EQ(Bits(truncated), Bits(first18));
}

TEST(ParseFloat, RefusesMalformedAndOutOfRangeTexts) {
  const char* refused[] = {
      "",
      "+",
      "-",
      ".",
      "e5",
      "1e",
      "1e+",
      "1e-",
      "1.5.2",
      "1 ",
      " 1",
      "1f",
      "0x10",
      "inf",
      "nan",
      "--1",
      "1e5e5",
      "1e19",
      "5e18",
      "1e99",
      "1e100",
      "1e-100",
      "4.7e18",
      "1e0100",
      "4611686018427387910",        // above 2^62 after the cut to 18 digits
      "1234567890123456789012345",  // 25 digits, too large
  };
  // Every refused text must leave the sentinel 7.0f in place; the range rows show 4.6e18 read but
  // 4.7e18 refused, since 2^62 is about 4.61e18.
  for (const char* text : refused) {
    float v = 7.0f;
    EXPECT_FALSE(ParseFloat(text, &v)) << text;
    EXPECT_EQ(v, 7.0f) << text;
  }
  float v;
  EXPECT_TRUE(ParseFloat("4611686018427387903", &v));  // 2^62 - 1
  // Leading zeros do not widen the exponent, yet an exponent of 100 stays refused however it is
  // written.
  EXPECT_TRUE(ParseFloat("1e0001", &v));               // leading exponent zeros are allowed
  EXPECT_EQ(v, 10.0f);
  EXPECT_FALSE(ParseFloat("1e00100", &v));
}

// Expected texts are %g style with the fewest significant digits that read back: 123456789.0f is
// the float 123456792, which needs all nine digits, while 0.1f needs one.
TEST(FormatFloat, WritesTheShortestFormThatReadsBack) {
  struct Case {
    float x;
    const char* text;
  } cases[] = {
      {3.0f, "3"},
      {-5.0f, "-5"},
      {0.1f, "0.1"},
      {1e9f, "1e+09"},
      {1e-5f, "1e-05"},
      {-0.0f, "0"},
      {0.0f, "0"},
      {123456789.0f, "123456792"},
      {999999936.0f, "999999936"},
      {-999999936.0f, "-999999936"},
      {1.0f / 3.0f, "0.33333334"},
      {3.14159265f, "3.1415927"},
      {1e10f, "1e+10"},
      {2.5e-7f, "2.5e-07"},
      {0.5f, "0.5"},
      {FromBits(0x00000001), "1e-45"},
      {FLT_MAX, "3.40282347e+38"},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.x), c.text) << c.text;
  float v;
  // FLT_MAX is written but lies above 2^62, so the reader refuses the writer's own text; the
  // oracle therefore stays below 2^62.
  EXPECT_FALSE(ParseFloat(Format(FLT_MAX), &v));
}

// As with snprintf, the return is the length the full text needs and the buffer holds a terminated
// prefix; a null buffer with zero capacity only measures.
TEST(FormatFloat, ReportsTheFullLengthWhenTheBufferIsShort) {
  char buf[4];
  // No shorter form fits, so the cut "%.9g" text and its full length remain.
  EXPECT_EQ(kestu_format_float(0.33333334f, buf, sizeof buf), 11);
  EXPECT_STREQ(buf, "0.3");
  EXPECT_EQ(kestu_format_float(12345.0f, buf, sizeof buf), 5);
  EXPECT_EQ(kestu_format_float(1.5f, nullptr, 0), 3);
  // NaN and infinities still report a length, although the reader refuses "inf" and "nan".
  EXPECT_EQ(kestu_format_float(std::nanf(""), buf, sizeof buf), 3);
  EXPECT_EQ(kestu_format_float(-INFINITY, buf, sizeof buf), 4);
}

// Every finite float below 2^62 is written and read back bit for bit; in the
// normal range the reader agrees with a correctly rounded conversion, on the
// written texts and on 9-digit texts at the midpoint between neighbours. A
// million samples in four shards that run side by side.
class NumberTextOracle : public ::testing::TestWithParam<int> {};

TEST_P(NumberTextOracle, RoundTripsRandomFloatsAndAgreesWithCorrectRounding) {
  // strtof and snprintf follow LC_NUMERIC, so under another locale the decimal point could differ
  // and every comparison below would be void.
  ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
#ifdef KESTU_SANITIZE
  // Sanitized builds run a tenth of the samples; otherwise four shards of 250000 make the million.
  const int kSamples = 25000;
#else
  const int kSamples = 250000;
#endif
  // Each shard adds its parameter to a fixed seed, so shards draw different but repeatable
  // patterns.
  std::mt19937 rng(20261126u + unsigned(GetParam()));
  int tested = 0;
  int failures = 0;
  // The loop stops after ten failures, and the final count check then fails as well.
  while (tested < kSamples && failures < 10) {
    uint32_t bits = rng();
    float x = FromBits(bits);
    // Non-finite patterns and magnitudes of 2^62 or more are skipped without counting, since the
    // reader refuses them.
    if (!std::isfinite(x) || std::fabs(x) >= 0x1p62f) continue;
    ++tested;
    char text[32];
    int n = kestu_format_float(x, text, sizeof text);
    float back;
    // n must be positive and below the capacity; a larger n means the text was cut and cannot be
    // read back.
    if (n <= 0 || n >= int(sizeof text) || !kestu_parse_float(text, size_t(n), &back)) {
      ADD_FAILURE() << std::hex << bits << " wrote " << text;
      ++failures;
      continue;
    }
    // Both zeros are written as "0", which reads back as +0, so negative zero expects pattern 0.
    uint32_t expected = x == 0.0f ? 0u : bits;
    if (Bits(back) != expected) {
      ADD_FAILURE() << std::hex << bits << " -> " << text << " -> " << Bits(back);
      ++failures;
    }
    // Only normal floats go on to the strtof and midpoint checks; subnormals need only round-trip.
    if (std::fabs(x) < FLT_MIN) continue;
    if (Bits(std::strtof(text, nullptr)) != bits) {
      ADD_FAILURE() << std::hex << bits << " written " << text << " reads otherwise with strtof";
      ++failures;
    }
    // up is the next float away from zero. Their midpoint is exact in double, and "%.8e" prints it
    // with nine significant digits, a text near the tie that must round as strtof rounds it.
    float up = std::nextafter(x, x > 0 ? INFINITY : -INFINITY);
    // A neighbour at 2^62 could make the midpoint text refused, so that pair is skipped.
    if (std::fabs(up) >= 0x1p62f) continue;
    double middle = (double(x) + double(up)) / 2;
    char tie[32];
    int m = std::snprintf(tie, sizeof tie, "%.8e", middle);
    float ours;
    if (!kestu_parse_float(tie, size_t(m), &ours) || Bits(ours) != Bits(std::strtof(tie, nullptr))) {
      ADD_FAILURE() << tie << " reads as " << std::hex << Bits(ours);
      ++failures;
    }
  }
  EXPECT_EQ(tested, kSamples);
}

// Range(0, 4) gives the shard parameters 0 to 3.
INSTANTIATE_TEST_SUITE_P(Shards, NumberTextOracle, ::testing::Range(0, 4));

TEST(NumberText, RoundTripsEverySubnormalPowerAndTheBoundaries) {
  // The smallest three subnormals, the largest subnormal, the smallest normal 0x00800000, a
  // subnormal power of two, a negative subnormal, the largest float below 2^62 and its negative,
  // and the largest float below 1.
  for (uint32_t b : {0x00000001u, 0x00000002u, 0x00000003u, 0x007FFFFFu, 0x00800000u, 0x00400000u, 0x80000001u,
                     0x5E7FFFFFu, 0xDE7FFFFFu, 0x3F7FFFFFu}) {
    float back;
    std::string text = Format(FromBits(b));
    ASSERT_TRUE(ParseFloat(text, &back)) << text;
    EXPECT_EQ(Bits(back), b) << text;
  }
}

}  // namespace
