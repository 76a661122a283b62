/*
 * Reads decimal command-line text with strtoll and strtoull, clamping the signed result to int32.
 */
#include "tools/common/arg_number.h"

#include <climits>
#include <cstdlib>

int32_t kestu_arg_int(const char* text) {
  const long long v = std::strtoll(text, nullptr, 10);
  return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : int32_t(v);
}

uint64_t kestu_arg_u64(const char* text) { return std::strtoull(text, nullptr, 10); }
