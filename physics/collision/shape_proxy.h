// Internal helpers shared by the distance, cast and time-of-impact code.
#pragma once

#include "physics/collision.h"

// Proxy counts above the array size would read past it; valid proxies never
// reach the bound.
inline int kpUsableProxyCount(int count) { return count < KP_MAX_POLYGON_VERTICES ? count : KP_MAX_POLYGON_VERTICES; }

// First index of the largest dot(points[i], d): a later point must be
// strictly larger, so ties keep the earliest index. A count of 1 or less gives 0.
inline int kpFindSupport(const kpVec2* points, int count, kpVec2 d) {
  int best = 0;
  float bestValue = points[0].x * d.x + points[0].y * d.y;
  count = kpUsableProxyCount(count);
  for (int i = 1; i < count; ++i) {
    float value = points[i].x * d.x + points[i].y * d.y;
    if (value > bestValue) {
      best = i;
      bestValue = value;
    }
  }
  return best;
}
