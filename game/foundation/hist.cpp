/*
 * Maps microsecond values to log-linear buckets and reads percentiles back as bucket lower bounds
 * in milliseconds. One percentile template serves both the 32-bit and the 64-bit count arrays.
 */
#include "game/foundation/hist.h"

#include <bit>

namespace {

// Values above this (µs, about 200 days) all count as 2^44.
constexpr double kLargestValue = 17000000000000.0;
constexpr uint64_t kLargeValue = uint64_t(1) << 44;

template <typename Count>
double Percentile(const Count* counts, uint64_t n, double p) {
  if (n == 0) return 0.0;
  const double scaled = p * double(n);
  // A fraction outside 0..1 must not turn into an undefined conversion.
  uint64_t k = scaled >= 0.0 && scaled < 18446744073709551616.0 ? uint64_t(scaled) : 0;
  if (k > n - 1) k = n - 1;
  uint64_t running = 0;
  for (int i = 0; i < KESTU_HIST_BUCKETS; ++i) {
    running += counts[i];
    if (running > k) return kestu_hist_bucket_ms(i);
  }
  return kestu_hist_bucket_ms(KESTU_HIST_BUCKETS - 1);
}

}  // namespace

int kestu_hist_bucket(double us) {
  if (!(us >= 1.0)) return 0;  // also NaN
  const uint64_t u = us > kLargestValue ? kLargeValue : uint64_t(us);
  // Example: 1500 µs has bit width 11, so e is 10; (1500 - 1024) x 8 >> 10 is 3, giving bucket 83,
  // whose lower bound is 1.375 x 1024 = 1408 µs.
  const int e = std::bit_width(u) - 1;
  // NOLINTNEXTLINE(clang-analyzer-core.UndefinedBinaryOperatorResult): us >= 1 makes u >= 1, so e >= 0
  const uint64_t m = ((u - (uint64_t(1) << e)) * 8) >> e;
  const uint64_t bucket = uint64_t(8 * e) + m;
  return bucket > KESTU_HIST_BUCKETS - 1 ? KESTU_HIST_BUCKETS - 1 : int(bucket);
}

void kestu_hist_add(kestu_hist* hist, double us) { ++hist->counts[kestu_hist_bucket(us)]; }

void kestu_hist_merge(kestu_hist* into, const kestu_hist* from) {
  for (int i = 0; i < KESTU_HIST_BUCKETS; ++i) into->counts[i] += from->counts[i];
}

double kestu_hist_bucket_ms(int bucket) {
  if (bucket <= 0) return 0.0;
  const double lower_us = (1.0 + 0.125 * double(bucket % 8)) * double(uint64_t(1) << (bucket / 8));
  return lower_us / 1000.0;
}

double kestu_hist_percentile(const kestu_hist* hist, uint64_t n, double p) { return Percentile(hist->counts, n, p); }

double kestu_hist_sum_percentile(const kestu_hist_sum* hist, uint64_t n, double p) {
  return Percentile(hist->counts, n, p);
}
