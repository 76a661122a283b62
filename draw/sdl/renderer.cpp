#include "draw/sdl/renderer.h"

#include <cmath>

namespace {

// Product in single precision, rounded half away from zero: the one rule by
// which every program turns a float colour into the bytes SDL2 takes.
uint8_t component_byte(float c) {
  const float v = std::round(c * 255.0f);
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<uint8_t>(v);
}

}  // namespace

kestu_rgba kestu_color_bytes(kestu_color color) {
  return {component_byte(color.r), component_byte(color.g), component_byte(color.b), component_byte(color.a)};
}
