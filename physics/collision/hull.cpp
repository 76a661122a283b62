// Convex hull of up to 8 points by quickhull. The point order of the result
// is part of the simulation: every peer builds its polygons from it.
#include <cfloat>

#include "physics/collision.h"
#include "physics/core/core.h"

namespace {

// Signed distance of points from the line a -> b; positive on the right.
struct Line {
  kpVec2 a;
  kpVec2 e;  // unit direction, zero for a degenerate line

  Line(kpVec2 from, kpVec2 to) : a(from) {
    float length;
    e = kpNormalizeWithLength({to.x - from.x, to.y - from.y}, &length);
  }
  float Distance(kpVec2 p) const { return (p.x - a.x) * e.y - (p.y - a.y) * e.x; }
};

kpHull EmptyHull() { return kpHull{}; }

void Append(kpHull* hull, kpVec2 p) {
  hull->points[hull->count] = p;
  hull->count += 1;
}

}  // namespace

kpHull kpRecurseHull(kpVec2 p1, kpVec2 p2, const kpVec2* points, int count) {
  // More points than a hull holds cannot come from kpComputeHull and would
  // overflow the right list.
  if (count <= 0 || count > KP_MAX_POLYGON_VERTICES) return EmptyHull();

  float offLine = kpLinearSlop() + kpLinearSlop();
  Line line(p1, p2);

  kpVec2 right[KP_MAX_POLYGON_VERTICES];
  int rightCount = 0;
  int best = 0;
  float bestDistance = line.Distance(points[0]);
  if (bestDistance > 0.0f) right[rightCount++] = points[0];
  for (int i = 1; i < count; ++i) {
    float distance = line.Distance(points[i]);
    if (distance > bestDistance) {
      best = i;
      bestDistance = distance;
    }
    if (distance > 0.0f) right[rightCount++] = points[i];
  }

  if (bestDistance < offLine) return EmptyHull();

  kpVec2 bestPoint = points[best];
  kpHull left = kpRecurseHull(p1, bestPoint, right, rightCount);
  kpHull rightPart = kpRecurseHull(bestPoint, p2, right, rightCount);

  // Distinct input points can never fill more than the array; the test keeps
  // non-finite input from writing past it.
  if (left.count + 1 + rightPart.count > KP_MAX_POLYGON_VERTICES) return EmptyHull();

  kpHull hull = {};
  for (int i = 0; i < left.count; ++i) Append(&hull, left.points[i]);
  Append(&hull, bestPoint);
  for (int i = 0; i < rightPart.count; ++i) Append(&hull, rightPart.points[i]);
  return hull;
}

kpHull kpComputeHull(const kpVec2* points, int count) {
  kpHull hull = {};
  if (count < 3 || count > KP_MAX_POLYGON_VERTICES) return hull;

  float slop = kpLinearSlop();
  float weldSquared = (0.25f * slop) * slop;

  kpAABB box = {{FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX}};
  kpVec2 kept[KP_MAX_POLYGON_VERTICES];
  int n = 0;
  for (int i = 0; i < count; ++i) {
    kpVec2 p = points[i];
    box.lowerBound.x = box.lowerBound.x < p.x ? box.lowerBound.x : p.x;
    box.lowerBound.y = box.lowerBound.y < p.y ? box.lowerBound.y : p.y;
    box.upperBound.x = box.upperBound.x > p.x ? box.upperBound.x : p.x;
    box.upperBound.y = box.upperBound.y > p.y ? box.upperBound.y : p.y;

    bool unique = true;
    for (int j = 0; j < n; ++j) {
      float dx = kept[j].x - p.x;
      float dy = kept[j].y - p.y;
      if (dx * dx + dy * dy < weldSquared) {
        unique = false;
        break;
      }
    }
    if (unique) kept[n++] = p;
  }
  if (n < 3) return hull;

  kpVec2 m = {(box.upperBound.x + box.lowerBound.x) * 0.5f, (box.upperBound.y + box.lowerBound.y) * 0.5f};

  // The extreme point farthest from the box centre starts the hull; the
  // earliest wins ties so the result does not depend on anything but order.
  int i1 = 0;
  float d1 = (kept[0].x - m.x) * (kept[0].x - m.x) + (kept[0].y - m.y) * (kept[0].y - m.y);
  for (int i = 1; i < n; ++i) {
    float d = (kept[i].x - m.x) * (kept[i].x - m.x) + (kept[i].y - m.y) * (kept[i].y - m.y);
    if (d > d1) {
      i1 = i;
      d1 = d;
    }
  }
  kpVec2 p1 = kept[i1];
  kept[i1] = kept[n - 1];
  n -= 1;

  int i2 = 0;
  float d2 = (kept[0].x - p1.x) * (kept[0].x - p1.x) + (kept[0].y - p1.y) * (kept[0].y - p1.y);
  for (int i = 1; i < n; ++i) {
    float d = (kept[i].x - p1.x) * (kept[i].x - p1.x) + (kept[i].y - p1.y) * (kept[i].y - p1.y);
    if (d > d2) {
      i2 = i;
      d2 = d;
    }
  }
  kpVec2 p2 = kept[i2];
  kept[i2] = kept[n - 1];
  n -= 1;

  float offLine = slop + slop;
  Line line(p1, p2);
  kpVec2 rightPoints[KP_MAX_POLYGON_VERTICES - 2];
  kpVec2 leftPoints[KP_MAX_POLYGON_VERTICES - 2];
  int rightCount = 0, leftCount = 0;
  for (int i = 0; i < n; ++i) {
    float d = line.Distance(kept[i]);
    if (d >= offLine) {
      rightPoints[rightCount++] = kept[i];
    } else if (d <= -offLine) {
      leftPoints[leftCount++] = kept[i];
    }
  }

  kpHull hullRight = kpRecurseHull(p1, p2, rightPoints, rightCount);
  kpHull hullLeft = kpRecurseHull(p2, p1, leftPoints, leftCount);
  if (hullRight.count == 0 && hullLeft.count == 0) return hull;
  if (hullRight.count + hullLeft.count + 2 > KP_MAX_POLYGON_VERTICES) return hull;

  Append(&hull, p1);
  for (int i = 0; i < hullRight.count; ++i) Append(&hull, hullRight.points[i]);
  Append(&hull, p2);
  for (int i = 0; i < hullLeft.count; ++i) Append(&hull, hullLeft.points[i]);

  // Drop vertices that lie nearly on the line through their neighbours,
  // rescanning from the start after each removal.
  bool searching = true;
  while (searching && hull.count > 2) {
    searching = false;
    for (int i = 0; i < hull.count; ++i) {
      int i2 = (i + 1) % hull.count;
      int i3 = (i + 2) % hull.count;
      Line chord(hull.points[i], hull.points[i3]);
      if (chord.Distance(hull.points[i2]) <= offLine) {
        for (int j = i2; j < hull.count - 1; ++j) hull.points[j] = hull.points[j + 1];
        hull.count -= 1;
        hull.points[hull.count] = {0.0f, 0.0f};
        searching = true;
        break;
      }
    }
  }
  if (hull.count < 3) return EmptyHull();
  return hull;
}

bool kpValidateHull(const kpHull* hull) {
  int count = hull->count;
  if (count < 3 || count > KP_MAX_POLYGON_VERTICES) return false;

  for (int i = 0; i < count; ++i) {
    int i2 = i + 1 < count ? i + 1 : 0;
    Line edge(hull->points[i], hull->points[i2]);
    for (int j = 0; j < count; ++j) {
      if (j == i || j == i2) continue;
      if (edge.Distance(hull->points[j]) >= 0.0f) return false;
    }
  }

  float slop = kpLinearSlop();
  for (int i = 0; i < count; ++i) {
    int i2 = (i + 1) % count;
    int i3 = (i + 2) % count;
    Line chord(hull->points[i], hull->points[i3]);
    if (chord.Distance(hull->points[i2]) <= slop) return false;
  }
  return true;
}
