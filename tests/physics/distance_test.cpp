/*
 * Tests the shape distance routine, segment-to-segment distance and proxy building. SquaresApart
 * builds a pair of unit-square proxies, with B moved by a translation only. Each distance test
 * passes a simplex cache, which kpComputeShapeDistance fills with the final vertex pairs and reads
 * back on the next call as its starting simplex. An optional trace buffer exposes the simplices
 * the call built, which lets a test see which start was used.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "physics/kp.h"

namespace {

// Corners run counter-clockwise from the bottom-left, so vertex indices 0 to 3 are the indices
// that the cache's indexA and indexB refer to.
const kpVec2 kUnitSquare[4] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};

// Both proxies hold the same four points with zero radius, and only the transform separates them.
// With offset (2, 0), B's left edge sits at x = 1.5, which is 1.0 from A's right edge at 0.5.
kpDistanceInput SquaresApart(kpVec2 offsetB) {
  kpDistanceInput input = {};
  input.proxyA = kpMakeProxy(kUnitSquare, 4, 0.0f);
  input.proxyB = kpMakeProxy(kUnitSquare, 4, 0.0f);
  input.transform = {offsetB, kpRot_identity};
  return input;
}

// Uses EXPECT_FLOAT_EQ, which allows a few ulps per component; the tests use EXPECT_EQ where an
// exact value is pinned.
void ExpectVec(kpVec2 actual, float x, float y) {
  EXPECT_FLOAT_EQ(actual.x, x);
  EXPECT_FLOAT_EQ(actual.y, y);
}

// The two facing edges are 1 apart, so every pair of points along them ties. The test pins the tie
// to A's vertex 1 (0.5, -0.5) and B's vertex 0, which is (-0.5, -0.5) + (2, 0) = (1.5, -0.5). The
// cache is left holding that single pair.
TEST(ShapeDistance, SquaresReportTiedSupportPointsAndWarmStartFromTheCache) {
  kpDistanceInput input = SquaresApart({2.0f, 0.0f});
  kpSimplexCache cache = {};
  kpDistanceOutput out = kpComputeShapeDistance(&input, &cache, nullptr, 0);
  EXPECT_EQ(out.distance, 1.0f);
  ExpectVec(out.normal, 1.0f, 0.0f);
  ExpectVec(out.pointA, 0.5f, -0.5f);
  ExpectVec(out.pointB, 1.5f, -0.5f);
  EXPECT_EQ(out.iterations, 2);
  EXPECT_EQ(cache.count, 1);
  EXPECT_EQ(cache.indexA[0], 1);
  EXPECT_EQ(cache.indexB[0], 0);

  // This call starts from the cached pair, which is already the answer, so it takes one iteration
  // where the cold call took two.
  kpDistanceOutput again = kpComputeShapeDistance(&input, &cache, nullptr, 0);
  EXPECT_EQ(again.iterations, 1);
  EXPECT_EQ(again.distance, 1.0f);
  ExpectVec(again.pointA, 0.5f, -0.5f);
  ExpectVec(again.pointB, 1.5f, -0.5f);
}

// Offset (0.3, 0.2) makes the squares overlap. The expected result is distance 0, a zero normal
// and zero iterations, while the cache still holds at least one valid vertex pair.
TEST(ShapeDistance, OverlappingSquaresReportZeroWithoutNormal) {
  kpDistanceInput input = SquaresApart({0.3f, 0.2f});
  kpSimplexCache cache = {};
  kpDistanceOutput out = kpComputeShapeDistance(&input, &cache, nullptr, 0);
  EXPECT_EQ(out.distance, 0.0f);
  ExpectVec(out.normal, 0.0f, 0.0f);
  EXPECT_EQ(out.iterations, 0);
  EXPECT_GE(cache.count, 1);
  for (int i = 0; i < cache.count; ++i) {
    EXPECT_LT(cache.indexA[i], 4);
    EXPECT_LT(cache.indexB[i], 4);
  }
  // The cache slots from count up to index 2 must stay zero, so a stale pair cannot leak into a
  // later warm start.
  for (int i = cache.count; i < 3; ++i) {
    EXPECT_EQ(cache.indexA[i], 0);
    EXPECT_EQ(cache.indexB[i], 0);
  }
}

// Two single-point proxies with radius 0.5, whose centres are 0.8 apart, give 0.8 - 0.5 - 0.5 =
// -0.2, which is reported as 0. Each point is pushed out by its own radius along the normal: A's
// to 0.5 and B's to 0.8 - 0.5 = 0.3. Each point therefore stays on its own surface even though the
// two points have crossed.
TEST(ShapeDistance, RadiiClampToZeroAndKeepPointsOnTheSurfaces) {
  kpVec2 origin = {0.0f, 0.0f};
  kpDistanceInput input = {};
  input.proxyA = kpMakeProxy(&origin, 1, 0.5f);
  input.proxyB = kpMakeProxy(&origin, 1, 0.5f);
  input.transform = {{0.8f, 0.0f}, kpRot_identity};
  input.useRadii = true;
  kpSimplexCache cache = {};
  kpDistanceOutput out = kpComputeShapeDistance(&input, &cache, nullptr, 0);
  EXPECT_EQ(out.distance, 0.0f);
  ExpectVec(out.normal, 1.0f, 0.0f);
  ExpectVec(out.pointA, 0.5f, 0.0f);
  ExpectVec(out.pointB, 0.3f, 0.0f);
}

// With offset (3, 1), B's vertex 3 is (-0.5, 0.5) + (3, 1) = (2.5, 1.5) and A's vertex 2 is (0.5,
// 0.5). That gives an x gap of 2 while the y ranges just touch at 0.5, so the distance is 2.
TEST(ShapeDistance, CacheChoosesTheStartingSimplex) {
  // The initial simplex goes to the trace, so the warm start is visible.
  kpDistanceInput input = SquaresApart({3.0f, 1.0f});
  // There are two slots, but the calls below report a simplexCount of 1, so only trace[0] is read.
  kpSimplex trace[2] = {};

  kpSimplexCache empty = {};
  kpDistanceOutput out = kpComputeShapeDistance(&input, &empty, trace, 2);
  EXPECT_EQ(out.simplexCount, 1);
  EXPECT_EQ(trace[0].count, 1);
  EXPECT_EQ(trace[0].vertices[0].indexA, 0);
  EXPECT_EQ(trace[0].vertices[0].indexB, 0);
  EXPECT_EQ(trace[0].vertices[0].a, 1.0f);

  kpSimplexCache warm = {};
  warm.count = 1;
  warm.indexA[0] = 2;
  warm.indexB[0] = 3;
  out = kpComputeShapeDistance(&input, &warm, trace, 2);
  EXPECT_EQ(trace[0].count, 1);
  EXPECT_EQ(trace[0].vertices[0].indexA, 2);
  EXPECT_EQ(trace[0].vertices[0].indexB, 3);
  // The starting weight a of the cached vertex is pinned at -1, against 1 for the cold start, so
  // each trace shows which path built the first simplex.
  EXPECT_EQ(trace[0].vertices[0].a, -1.0f);
  ExpectVec(trace[0].vertices[0].wB, 2.5f, 1.5f);
  EXPECT_FLOAT_EQ(out.distance, 2.0f);

  // With no trace buffer and a capacity of 0, nothing is written and simplexCount is 0.
  out = kpComputeShapeDistance(&input, &warm, nullptr, 0);
  EXPECT_EQ(out.simplexCount, 0);
}

// Each row gives both segments' endpoints, the expected fractions along each, the closest points
// and the squared distance. The fractions are compared exactly, so the clamping to 0 or 1 must
// produce those exact values.
TEST(SegmentDistance, DegenerateAndParallelCases) {
  struct Case {
    kpVec2 p1, q1, p2, q2;
    float f1, f2;
    kpVec2 c1, c2;
    float distanceSquared;
  };
  const Case cases[] = {
      // Parallel: the denominator is zero and the first segment's start wins.
      {{0, 0}, {1, 0}, {0, 1}, {1, 1}, 0.0f, 0.0f, {0, 0}, {0, 1}, 1.0f},
      // A point against a segment projects onto it.
      {{0.25f, 1}, {0.25f, 1}, {0, 0}, {1, 0}, 0.0f, 0.25f, {0.25f, 1}, {0.25f, 0}, 1.0f},
      // Two points.
      {{0, 0}, {0, 0}, {3, 4}, {3, 4}, 0.0f, 0.0f, {0, 0}, {3, 4}, 25.0f},
      // Crossing segments meet.
      {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, 0.5f, 0.5f, {0, 0}, {0, 0}, 0.0f},
      // The second segment's end is nearest: f2 clamps to 1.
      {{2, -1}, {2, 1}, {0, 0}, {1, 0}, 0.5f, 1.0f, {2, 0}, {1, 0}, 1.0f},
      // The second segment's start is nearest: f2 clamps to 0.
      {{-2, -1}, {-2, 1}, {0, 0}, {1, 0}, 0.5f, 0.0f, {-2, 0}, {0, 0}, 4.0f},
  };
  for (const Case& c : cases) {
    kpSegmentDistanceResult r = kpComputeSegmentDistance(c.p1, c.q1, c.p2, c.q2);
    EXPECT_EQ(r.fraction1, c.f1);
    EXPECT_EQ(r.fraction2, c.f2);
    ExpectVec(r.closest1, c.c1.x, c.c1.y);
    ExpectVec(r.closest2, c.c2.x, c.c2.y);
    EXPECT_FLOAT_EQ(r.distanceSquared, c.distanceSquared);
  }
}

// kpMakeProxy keeps at most 8 points, so 10 becomes 8 and points[7] is the eighth input. A
// negative count is stored as passed, with no points copied, so points[0] stays zero.
TEST(Proxies, CountIsClampedToEightAndNegativeCopiesNothing) {
  kpVec2 points[10];
  for (int i = 0; i < 10; ++i) points[i] = {float(i), 1.0f};
  kpShapeProxy p = kpMakeProxy(points, 10, 0.25f);
  EXPECT_EQ(p.count, 8);
  EXPECT_EQ(p.radius, 0.25f);
  ExpectVec(p.points[7], 7.0f, 1.0f);

  kpShapeProxy negative = kpMakeProxy(points, -3, 0.0f);
  EXPECT_EQ(negative.count, -3);
  ExpectVec(negative.points[0], 0.0f, 0.0f);

  // Position (1, 2) with the quarter-turn rotation (0, 1) maps point (1, 1) to (-1, 1) and then to
  // (0, 3).
  kpShapeProxy moved = kpMakeOffsetProxy(points, 2, 0.0f, {1.0f, 2.0f}, {0.0f, 1.0f});
  ExpectVec(moved.points[1], 0.0f, 3.0f);
}

}  // namespace
