#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "physics/core/core.h"
#include "physics/kp.h"

namespace {

using PointList = std::vector<std::pair<float, float>>;

PointList Points(const kpVec2* points, int count) {
  PointList list;
  for (int i = 0; i < count; ++i) list.push_back({points[i].x, points[i].y});
  return list;
}

TEST(ConvexHull, PointOrderFollowsTheFirstFarthestPoint) {
  struct Case {
    std::vector<kpVec2> input;
    std::vector<kpVec2> hull;
  };
  const Case cases[] = {
      {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
      {{{0, 1}, {1, 1}, {1, 0}, {0, 0}}, {{0, 1}, {0, 0}, {1, 0}, {1, 1}}},
      // An interior point and a point on an edge disappear.
      {{{0, 0}, {4, 0}, {2, 0}, {2, 1}, {4, 4}, {0, 4}}, {{0, 0}, {4, 0}, {4, 4}, {0, 4}}},
      // 1.5 slop outside the middle of the bottom edge is dropped, 2.5 slop is kept.
      {{{0, 0}, {2, 0}, {1, 1}, {1, -0.0075f}}, {{0, 0}, {2, 0}, {1, 1}}},
      {{{0, 0}, {2, 0}, {1, 1}, {1, -0.0125f}}, {{0, 0}, {1, -0.0125f}, {2, 0}, {1, 1}}},
  };
  for (const Case& c : cases) {
    kpHull hull = kpComputeHull(c.input.data(), int(c.input.size()));
    EXPECT_EQ(Points(hull.points, hull.count), Points(c.hull.data(), int(c.hull.size())));
    for (int i = hull.count; i < KP_MAX_POLYGON_VERTICES; ++i) {
      EXPECT_EQ(hull.points[i].x, 0.0f);
      EXPECT_EQ(hull.points[i].y, 0.0f);
    }
    EXPECT_TRUE(kpValidateHull(&hull));
  }
}

TEST(ConvexHull, UnusableInputGivesTheEmptyHull) {
  const std::vector<kpVec2> cases[] = {
      {{0, 0}, {1, 0}},                                 // too few
      {{0, 0}, {0.002f, 0}, {0.001f, 0.001f}, {1, 1}},  // welded down to two
      {{0, 0}, {1, 0.001f}, {2, 0}, {3, -0.001f}},      // nearly on one line
      {{2, 0}, {1.4f, 1.4f}, {0, 2}, {-1.4f, 1.4f}, {-2, 0}, {-1.4f, -1.4f}, {0, -2}, {1.4f, -1.4f}, {0, 0}},
  };
  for (const auto& points : cases) {
    kpHull hull = kpComputeHull(points.data(), int(points.size()));
    EXPECT_EQ(hull.count, 0) << points.size() << " points";
    EXPECT_FALSE(kpValidateHull(&hull));
  }
  // The first eight of the nine points above make a good hull on their own.
  kpHull eight = kpComputeHull(cases[3].data(), 8);
  EXPECT_EQ(eight.count, 8);
}

TEST(ConvexHull, ValidationRejectsClockwiseAndFlatCorners) {
  kpHull hull = {};
  hull.count = 4;
  const kpVec2 ccw[4] = {{0, 0}, {1, -0.006f}, {2, 0}, {1, 1}};
  for (int i = 0; i < 4; ++i) hull.points[i] = ccw[i];
  EXPECT_TRUE(kpValidateHull(&hull));

  hull.points[1] = {1, -0.005f};  // exactly one slop from the line of its neighbours
  EXPECT_FALSE(kpValidateHull(&hull));

  for (int i = 0; i < 4; ++i) hull.points[i] = ccw[3 - i];
  EXPECT_FALSE(kpValidateHull(&hull));
}

TEST(ConvexHull, RandomCloudsGiveValidHullsEnclosingEveryPoint) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> coord(-2.0f, 2.0f);
  std::uniform_int_distribution<int> countDist(3, 8);
  const float slop = kpLinearSlop();
  int made = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    kpVec2 points[8];
    int count = countDist(rng);
    for (int i = 0; i < count; ++i) points[i] = {coord(rng), coord(rng)};
    kpHull hull = kpComputeHull(points, count);
    if (hull.count == 0) continue;
    ++made;
    ASSERT_TRUE(kpValidateHull(&hull)) << "trial " << trial;
    for (int i = 0; i < count; ++i) {
      for (int j = 0; j < hull.count; ++j) {
        kpVec2 a = hull.points[j], b = hull.points[(j + 1) % hull.count];
        float length = kpLength(kpSub(b, a));
        float right = kpCross(kpSub(b, a), kpSub(points[i], a)) / -length;
        // Dropped points lie at most a few slops outside the hull.
        EXPECT_LT(right, 4.0f * slop) << "trial " << trial;
      }
    }
  }
  EXPECT_GT(made, 2900);
}

}  // namespace
