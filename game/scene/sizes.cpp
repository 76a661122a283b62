/*
 * Counts the bodies a test scene lists for a count, and finds each scene's largest allowed count
 * in the size table.
 */
#include "game/scene/sizes.h"

#include <cstring>

namespace {

constexpr int64_t kChainBoxes = 50;  // five chains of ten

}  // namespace

int64_t kestu_scene_listed(const char* scene, int32_t count) {
  // Counts of zero or less become 0, and 64 bits hold n (n + 1) / 2 for any 32-bit n; 61 pyramid
  // rows give 61 * 62 / 2 = 1,891.
  const int64_t n = count > 0 ? count : 0;
  if (std::strcmp(scene, "pyramid") == 0) return n * (n + 1) / 2;
  if (std::strcmp(scene, "pile") == 0) return n;
  if (std::strcmp(scene, "tumbler") == 0) return n + 1;
  if (std::strcmp(scene, "mixed") == 0) return n + kChainBoxes;
  return -1;
}

int32_t kestu_scene_largest_count(const char* scene) {
  for (const kestu_scene_size& size : KESTU_SCENE_SIZES) {
    if (std::strcmp(scene, size.name) == 0) return size.largest;
  }
  return -1;
}
