#include "client/startup/scene_count.h"

namespace {

constexpr int32_t kDefaultCount = 300;

}  // namespace

int32_t kestu_scene_default_count(const char* scene) {
  if (kDefaultCount <= kestu_scene_largest_count(scene)) return kDefaultCount;
  // The listed bodies grow with the count, so a bisection finds the largest that lists at most 300.
  int32_t low = 0, high = kDefaultCount;
  while (low < high) {
    const int32_t mid = low + (high - low + 1) / 2;
    if (kestu_scene_listed(scene, mid) <= kDefaultCount)
      low = mid;
    else
      high = mid - 1;
  }
  return low;
}
