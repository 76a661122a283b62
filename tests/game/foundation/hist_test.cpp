// The load bot's and the metrics tool's histogram: where values land and
// what the percentile rule reports.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>

#include "game/foundation/hist.h"

namespace {

TEST(Hist, PutsValuesInTheirLogLinearBucket) {
  struct Case {
    double us;
    int bucket;
  };
  // Buckets hold eight linear steps per power of two. 3 µs is 1.5 × 2^1, giving 8 × 1 + 4 = 12,
  // and 1500 µs is about 1.46 × 2^10, giving 80 + 3 = 83. Values under 2 µs, NaN and negatives go
  // to bucket 0. Everything from 1.875 × 2^24 = 31457280 up goes to bucket 199.
  const Case cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {-5.0, 0},
      {-std::numeric_limits<double>::infinity(), 0},
      {std::numeric_limits<double>::denorm_min(), 0},
      {0.99, 0},
      {1.0, 0},  // 2^0 has no sub-buckets that whole microseconds reach
      {1.99, 0},
      {2.0, 8},
      {3.0, 12},
      {400.0, 68},
      {1500.0, 83},
      {10000.0, 105},
      {20000.0, 113},
      {30000.0, 118},
      {4000000.0, 175},
      {31457279.0, 198},
      {31457280.0, 199},
      {17000000000000.0, 199},
      {1e300, 199},  // taken as 2^44
      {std::numeric_limits<double>::infinity(), 199},
  };
  for (const Case& c : cases) EXPECT_EQ(kestu_hist_bucket(c.us), c.bucket) << c.us;
}

TEST(Hist, ReportsTheLowerBoundOfThePercentileBucket) {
  struct Case {
    std::initializer_list<double> ms;
    double median;
    double p95;
  };
  // Each result is a bucket's lower bound in ms: 1.5 ms lands in bucket 83, bounded by 1.375 ×
  // 2^10 = 1408 µs. The values fit a rank of p × n rounded down, so the median of four takes the
  // third value, 30 ms, reported as 1.75 × 2^14 µs = 28.672 ms.
  const Case cases[] = {
      {{1.5}, 1.408, 1.408},
      {{0.4}, 0.384, 0.384},
      {{10, 20, 30, 4000}, 28.672, 3932.16},
      {{0.001}, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    kestu_hist hist{};
    for (double ms : c.ms) kestu_hist_add(&hist, ms * 1000.0);
    const uint64_t n = c.ms.size();
    EXPECT_DOUBLE_EQ(kestu_hist_percentile(&hist, n, 0.5), c.median);
    EXPECT_DOUBLE_EQ(kestu_hist_percentile(&hist, n, 0.95), c.p95);
    // The wide sum reports the same.
    kestu_hist_sum sum{};
    // The wide sum holds the same counts in its own type, and its percentile must agree with the
    // histogram's.
    for (int i = 0; i < KESTU_HIST_BUCKETS; ++i) sum.counts[i] = hist.counts[i];
    EXPECT_DOUBLE_EQ(kestu_hist_sum_percentile(&sum, n, 0.5), c.median);
    EXPECT_DOUBLE_EQ(kestu_hist_sum_percentile(&sum, n, 0.95), c.p95);
  }
}

TEST(Hist, FallsThroughToTheLastBoundWhenTheStatedCountExceedsTheHistogram) {
  kestu_hist hist{};
  kestu_hist_add(&hist, 1500.0);
  // A stated count of 3 puts the median rank at 1, past the only value. The last bucket's bound,
  // 31457.28 ms, is therefore reported. A count of 0 reports 0.
  EXPECT_DOUBLE_EQ(kestu_hist_percentile(&hist, 3, 0.5), 31457.28);
  EXPECT_DOUBLE_EQ(kestu_hist_percentile(&hist, 0, 0.5), 0.0);
  // p x n beyond the last value is lowered to n - 1.
  EXPECT_DOUBLE_EQ(kestu_hist_percentile(&hist, 1, 1.0), 1.408);
}

TEST(Hist, MergeAddsEveryBucket) {
  kestu_hist a{}, b{};
  kestu_hist_add(&a, 10000.0);
  kestu_hist_add(&b, 10000.0);
  kestu_hist_add(&b, 4000000.0);
  kestu_hist_merge(&a, &b);
  EXPECT_EQ(a.counts[105], 2u);
  EXPECT_EQ(a.counts[175], 1u);
  // After the merge, rank 2 of three values is the 4000000 µs value, whose bucket bound is 3932.16
  // ms.
  EXPECT_DOUBLE_EQ(kestu_hist_percentile(&a, 3, 0.95), 3932.16);
}

}  // namespace
