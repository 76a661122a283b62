#include "game/foundation/number_text.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint64_t kPow10[19] = {
    1ull,
    10ull,
    100ull,
    1000ull,
    10000ull,
    100000ull,
    1000000ull,
    10000000ull,
    100000000ull,
    1000000000ull,
    10000000000ull,
    100000000000ull,
    1000000000000ull,
    10000000000000ull,
    100000000000000ull,
    1000000000000000ull,
    10000000000000000ull,
    100000000000000000ull,
    1000000000000000000ull,
};

constexpr int kMaxSignificantDigits = 18;
constexpr int kMaxExponentValue = 99;
constexpr int kMaxQuotientBits = 600;
constexpr uint64_t kLargestInteger = 9223372036854775807ull;
constexpr uint64_t kIntegerDigitLimit = kLargestInteger / 10;
constexpr uint64_t kFloatLimit = 1ull << 62;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

float flipSign(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, 4);
  bits ^= 0x80000000u;
  std::memcpy(&x, &bits, 4);
  return x;
}

}  // namespace

bool kestu_parse_int(const char* text, size_t length, int64_t* value) {
  if (length == 0) return false;
  size_t i = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
    if (length == 1) return false;
  }
  // Unsigned, so that value * 10 + digit cannot overflow before the range
  // check below: the largest it reaches is 9223372036854775809.
  uint64_t v = 0;
  for (; i < length; ++i) {
    if (!isDigit(text[i])) return false;
    if (v > kIntegerDigitLimit) return false;
    v = v * 10 + uint64_t(text[i] - '0');
  }
  if (v > kLargestInteger) return false;
  int64_t result = int64_t(v);
  *value = negative ? -result : result;
  return true;
}

bool kestu_parse_float(const char* text, size_t length, float* value) {
  size_t i = 0;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }

  uint64_t m = 0;
  int significant = 0;
  int64_t e = 0;
  bool any_digit = false;
  for (; i < length && isDigit(text[i]); ++i) {
    any_digit = true;
    int d = text[i] - '0';
    if (significant == 0 && d == 0) continue;
    if (significant < kMaxSignificantDigits) {
      m = m * 10 + uint64_t(d);
      ++significant;
    } else {
      ++e;  // dropped integer digit: truncated, its place kept
    }
  }
  if (i < length && text[i] == '.') {
    ++i;
    for (; i < length && isDigit(text[i]); ++i) {
      any_digit = true;
      int d = text[i] - '0';
      if (significant == 0 && d == 0) {
        --e;
      } else if (significant < kMaxSignificantDigits) {
        m = m * 10 + uint64_t(d);
        ++significant;
        --e;
      }
    }
  }
  if (!any_digit) return false;

  if (i < length && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
      exponent_negative = text[i] == '-';
      ++i;
    }
    if (i >= length || !isDigit(text[i])) return false;
    int x = 0;
    for (; i < length && isDigit(text[i]); ++i) {
      x = x * 10 + (text[i] - '0');
      if (x > kMaxExponentValue) return false;
    }
    e += exponent_negative ? -x : x;
  }
  if (i != length) return false;

  if (m == 0) {
    *value = negative ? -0.0f : 0.0f;
    return true;
  }
  while (e < 0 && m % 10 == 0) {
    m /= 10;
    ++e;
  }

  float result;
  if (e >= 0) {
    if (e > kMaxSignificantDigits) return false;
    uint64_t scale = kPow10[e];
    if (m > (kFloatLimit - 1) / scale) return false;
    result = float(int64_t(m * scale));
  } else {
    // Long division by powers of ten, producing quotient bits until the
    // quotient is wide enough; every remainder left behind sets the sticky
    // bit, so the final conversion rounds as if it saw all the bits.
    uint64_t d = uint64_t(-e);
    int k = 0;
    bool sticky = false;
    while (d > 0) {
      uint64_t n = d < 18 ? d : 18;
      d -= n;
      uint64_t divisor = kPow10[n];
      uint64_t r = m % divisor;
      m /= divisor;
      uint64_t target = d > 0 ? (1ull << 59) : (1ull << 40);
      if (m < target && k < kMaxQuotientBits) {
        do {
          r *= 2;
          m *= 2;
          ++k;
          if (r >= divisor) {
            r -= divisor;
            m |= 1;
          }
        } while (m < target && k < kMaxQuotientBits);
      }
      if (r != 0) sticky = true;
    }
    result = float(int64_t(m | (sticky ? 1u : 0u)));
    // One rounding per halving: results below the normal range are rounded
    // again at each step, and every peer must do the same.
    for (int j = 0; j < k; ++j) result = result * 0.5f;
  }
  *value = negative ? flipSign(result) : result;
  return true;
}

int kestu_format_float(float x, char* buffer, size_t size) {
  if (x == 0.0f) return std::snprintf(buffer, size, "0");
  // The range test comes first: truncating NaN, infinities or huge values to
  // an integer is undefined.
  if (x > -1e9f && x < 1e9f) {
    long long whole = (long long)x;
    if (float(whole) == x) return std::snprintf(buffer, size, "%lld", whole);
  }
  for (int precision = 1; precision <= 9; ++precision) {
    int n = std::snprintf(buffer, size, "%.*g", precision, double(x));
    float back;
    if (n > 0 && size_t(n) < size && kestu_parse_float(buffer, size_t(n), &back) && back == x) {
      return n;
    }
  }
  return std::snprintf(buffer, size, "%.9g", double(x));
}
