// The log-linear histogram of join and round-trip times that the load bot
// fills and the metrics tool sums: 200 buckets over microseconds, each power
// of two split into 8 equal parts, and the percentile rule both programs
// report with (a bucket's lower bound, so results under-report by at most
// 12.5 %). Not simulation state; nothing here reaches a hash.
#pragma once

#include <cstdint>

inline constexpr int KESTU_HIST_BUCKETS = 200;

struct kestu_hist {
  uint32_t counts[KESTU_HIST_BUCKETS];
};

// The metrics tool's sum over many lines and rooms: the same buckets with
// counts that do not wrap where 32 bits would.
struct kestu_hist_sum {
  uint64_t counts[KESTU_HIST_BUCKETS];
};

// ---- Filling (values in microseconds) -----------------------------------------

// The bucket of a value: below 1 µs or not a number 0; above 1.7e13 µs taken
// as 2^44; never above 199.
int kestu_hist_bucket(double us);
// Counts one value in its bucket.
void kestu_hist_add(kestu_hist* hist, double us);
// Adds every count of `from` into `into`.
void kestu_hist_merge(kestu_hist* into, const kestu_hist* from);

// ---- Reading (results in milliseconds) ----------------------------------------

// Where a bucket begins, in ms: 0 for bucket 0.
double kestu_hist_bucket_ms(int bucket);
// The lower bound of the first bucket whose running count exceeds p x n
// (truncated, at most n - 1); 31457.28 when no bucket does, as happens when n
// is larger than the histogram's own total. n is the number of values the
// caller says the histogram holds; callers report 0 for n 0, which gives 0 here too.
double kestu_hist_percentile(const kestu_hist* hist, uint64_t n, double p);
double kestu_hist_sum_percentile(const kestu_hist_sum* hist, uint64_t n, double p);
