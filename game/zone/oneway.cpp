#include "game/zone/oneway.h"

#include <cstring>

namespace {

constexpr const char* kNames[5] = {"", "up", "right", "down", "left"};
constexpr kpVec2 kNormals[5] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, -1.0f}, {-1.0f, 0.0f}};

}  // namespace

const char* kestu_oneway_name(int direction) { return direction >= 0 && direction <= 4 ? kNames[direction] : ""; }

int kestu_oneway_from_name(const char* text) {
  if (text == nullptr) return 0;
  for (int direction = 1; direction <= 4; ++direction) {
    if (std::strcmp(text, kNames[direction]) == 0) return direction;
  }
  return 0;
}

kpVec2 kestu_oneway_vector(int direction) {
  return direction >= 0 && direction <= 4 ? kNormals[direction] : kNormals[0];
}
