#include "client/startup/scene_count.h"

#include <cstring>

#include "game/room/room.h"

namespace {

constexpr int32_t kDefaultCount = 300;
constexpr int64_t kChainBoxes = 50;  // five chains of ten

// Largest count in [0, high] whose listed bodies are at most limit; the
// listed bodies grow with the count, so a bisection finds it.
int32_t largest_within(const char* scene, int64_t limit, int32_t high) {
  int32_t low = 0;
  while (low < high) {
    const int32_t mid = low + (high - low + 1) / 2;
    if (kestu_scene_listed(scene, mid) <= limit)
      low = mid;
    else
      high = mid - 1;
  }
  return low;
}

}  // namespace

int64_t kestu_scene_listed(const char* scene, int32_t count) {
  const int64_t n = count > 0 ? count : 0;
  if (std::strcmp(scene, "pyramid") == 0) return n * (n + 1) / 2;
  if (std::strcmp(scene, "pile") == 0) return n;
  if (std::strcmp(scene, "tumbler") == 0) return n + 1;
  if (std::strcmp(scene, "mixed") == 0) return n + kChainBoxes;
  return -1;
}

int32_t kestu_scene_largest_count(const char* scene) {
  if (kestu_scene_listed(scene, 0) < 0) return -1;
  return largest_within(scene, KESTU_ROOM_SCENE_ENTITIES, KESTU_ROOM_SCENE_ENTITIES);
}

int32_t kestu_scene_default_count(const char* scene) {
  if (kestu_scene_listed(scene, kDefaultCount) <= KESTU_ROOM_SCENE_ENTITIES) return kDefaultCount;
  return largest_within(scene, kDefaultCount, kDefaultCount);
}
