#include "net/impairment_parameters.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "game/foundation/option_number.h"

namespace {

constexpr int64_t kLargest = 2147483647;
// The loss is a chance in 1000: more would drop every datagram with no word why.
constexpr int64_t kMostLoss = 1000;
// Latency, jitter and loss are needed; the blackout's period and length may follow.
constexpr int kLeastNumbers = 3;
constexpr int kMostNumbers = 5;

}  // namespace

bool kestu_impairment_parse(const char* text, kestu_impairment* impairment, char* why, size_t why_size) {
  // Every piece is looked at before the count, so "1:x" is a wrong number and
  // "1:2:3:4:5:6" too many numbers.
  int pieces = 1;
  for (const char* p = text; *p != 0; ++p) pieces += *p == ':';
  std::vector<int64_t> v(size_t(pieces), 0);
  if (kestu_number_list(text, ':', 0, kLargest, v.data(), pieces) < 0) {
    snprintf(why, why_size, "not a number from 0 to %lld", static_cast<long long>(kLargest));
    return false;
  }
  if (pieces < kLeastNumbers || pieces > kMostNumbers) {
    snprintf(why, why_size, "needs %d to %d numbers, L:J:LOSS[:EVERY:LEN]; %d given", kLeastNumbers, kMostNumbers,
             pieces);
    return false;
  }
  if (v[2] > kMostLoss) {
    snprintf(why, why_size, "loss %lld: not a number from 0 to %lld", static_cast<long long>(v[2]),
             static_cast<long long>(kMostLoss));
    return false;
  }
  v.resize(kMostNumbers, 0);
  // A blackout as long as its period lets nothing through, ever.
  if (v[3] > 0 && v[4] >= v[3]) {
    snprintf(why, why_size,
             "a blackout of %lld ms every %lld ms leaves no time open: its length must be below its period",
             static_cast<long long>(v[4]), static_cast<long long>(v[3]));
    return false;
  }
  *impairment = kestu_impairment{int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3]), int32_t(v[4]), 0};
  return true;
}
