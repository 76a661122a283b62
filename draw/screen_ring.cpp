/*
 * Draws a ring of a given pixel radius around a screen point as one closed polyline, with the
 * segment count held to 1..64.
 */
#include "draw/screen_ring.h"

#include <algorithm>
#include <cmath>
#include <numbers>

void kestu_draw_screen_ring(kestu_renderer* renderer, float x, float y, float radius, int segments) {
  constexpr int kMaxSegments = 64;
  segments = std::clamp(segments, 1, kMaxSegments);
  kpVec2 points[kMaxSegments + 1];
  for (int i = 0; i <= segments; ++i) {
    // i % segments sends the last point back to angle 0 exactly, so the ring closes without a
    // float gap.
    const float angle =
        2.0f * std::numbers::pi_v<float> * static_cast<float>(i % segments) / static_cast<float>(segments);
    points[i] = {x + std::cos(angle) * radius, y - std::sin(angle) * radius};
  }
  renderer->lines(points, segments + 1);
}
