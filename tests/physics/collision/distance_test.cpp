// Tests of the distance between shape proxies: support points, the simplex cache and degenerate cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "physics/kp.h"

namespace {

// Both proxies use these counterclockwise corners of a side-1 square centred on the origin, so
// each test can work out its expected witness points by hand.
const kpVec2 kUnitSquare[4] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};

// Proxy B is the same square, placed by offsetB with no rotation; the transform carries B's points
// into A's frame, which is how the random test below reads it.
kpDistanceInput SquaresApart(kpVec2 offsetB) {
  kpDistanceInput input = {};
  input.proxyA = kpMakeProxy(kUnitSquare, 4, 0.0f);
  input.proxyB = kpMakeProxy(kUnitSquare, 4, 0.0f);
  input.transform = {offsetB, kpRot_identity};
  return input;
}

void ExpectVec(kpVec2 actual, float x, float y) {
  EXPECT_FLOAT_EQ(actual.x, x);
  EXPECT_FLOAT_EQ(actual.y, y);
}

// With B moved 2 along x, the faces x = 0.5 and x = 1.5 lie 1 apart along whole edges. The test
// pins which tied vertex pair is reported: A's vertex 1 at (0.5, -0.5) and B's vertex 0 at (-0.5 +
// 2, -0.5) = (1.5, -0.5). That pair is left in the cache as a one-vertex simplex.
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

  // Starting again from the cached pair, the query lands on the answer at once, in one iteration
  // instead of two.
  kpDistanceOutput again = kpComputeShapeDistance(&input, &cache, nullptr, 0);
  EXPECT_EQ(again.iterations, 1);
  EXPECT_EQ(again.distance, 1.0f);
  ExpectVec(again.pointA, 0.5f, -0.5f);
  ExpectVec(again.pointB, 1.5f, -0.5f);
}

// An offset of (0.3, 0.2) overlaps the squares. The test expects no iterations, a zero normal, and
// cache slots past count left zeroed.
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
  for (int i = cache.count; i < 3; ++i) {
    EXPECT_EQ(cache.indexA[i], 0);
    EXPECT_EQ(cache.indexB[i], 0);
  }
}

// The centres are 0.8 apart and the radii add to 1.0, so the raw gap of -0.2 is clamped to 0. Each
// witness still moves one radius along the normal: A to 0 + 0.5 = 0.5 and B to 0.8 - 0.5 = 0.3,
// which leaves the two points crossed.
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

// With trace capacity 2, the first traced simplex is the starting one. An empty cache starts from
// the vertex pair (0, 0).
TEST(ShapeDistance, CacheChoosesTheStartingSimplex) {
  // The initial simplex goes to the trace, so the warm start is visible.
  kpDistanceInput input = SquaresApart({3.0f, 1.0f});
  kpSimplex trace[2] = {};

  kpSimplexCache empty = {};
  kpDistanceOutput out = kpComputeShapeDistance(&input, &empty, trace, 2);
  EXPECT_EQ(out.simplexCount, 1);
  EXPECT_EQ(trace[0].count, 1);
  EXPECT_EQ(trace[0].vertices[0].indexA, 0);
  EXPECT_EQ(trace[0].vertices[0].indexB, 0);
  EXPECT_EQ(trace[0].vertices[0].a, 1.0f);

  // A cached pair (2, 3) starts from A's (0.5, 0.5) and B's (-0.5, 0.5) + (3, 1) = (2.5, 1.5).
  // Their x ranges are 2 apart and their y ranges just touch, so the distance is 2.
  kpSimplexCache warm = {};
  warm.count = 1;
  warm.indexA[0] = 2;
  warm.indexB[0] = 3;
  out = kpComputeShapeDistance(&input, &warm, trace, 2);
  EXPECT_EQ(trace[0].count, 1);
  EXPECT_EQ(trace[0].vertices[0].indexA, 2);
  EXPECT_EQ(trace[0].vertices[0].indexB, 3);
  EXPECT_EQ(trace[0].vertices[0].a, -1.0f);
  ExpectVec(trace[0].vertices[0].wB, 2.5f, 1.5f);
  EXPECT_FLOAT_EQ(out.distance, 2.0f);

  // With no trace buffer, no simplices are counted.
  out = kpComputeShapeDistance(&input, &warm, nullptr, 0);
  EXPECT_EQ(out.simplexCount, 0);
}

TEST(SegmentDistance, DegenerateAndParallelCases) {
  // Each case gives two segments (p, q), the expected fraction along each, the closest points and
  // the squared distance.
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
  // Fractions are compared exactly, so the clamping and tie choices are pinned down, not just the
  // distance.
  for (const Case& c : cases) {
    kpSegmentDistanceResult r = kpComputeSegmentDistance(c.p1, c.q1, c.p2, c.q2);
    EXPECT_EQ(r.fraction1, c.f1);
    EXPECT_EQ(r.fraction2, c.f2);
    ExpectVec(r.closest1, c.c1.x, c.c1.y);
    ExpectVec(r.closest2, c.c2.x, c.c2.y);
    EXPECT_FLOAT_EQ(r.distanceSquared, c.distanceSquared);
  }
}

// Ten points are offered, only the first eight are kept, and the last kept point is index 7.
TEST(Proxies, CountIsClampedToEightAndNegativeCopiesNothing) {
  kpVec2 points[10];
  for (int i = 0; i < 10; ++i) points[i] = {float(i), 1.0f};
  kpShapeProxy p = kpMakeProxy(points, 10, 0.25f);
  EXPECT_EQ(p.count, 8);
  EXPECT_EQ(p.radius, 0.25f);
  ExpectVec(p.points[7], 7.0f, 1.0f);

  // A negative count is stored as given and no point is copied, so points[0] keeps its zero value.
  kpShapeProxy negative = kpMakeProxy(points, -3, 0.0f);
  EXPECT_EQ(negative.count, -3);
  ExpectVec(negative.points[0], 0.0f, 0.0f);

  // The offset proxy turns (1, 1) a quarter turn to (-1, 1), then shifts it by (1, 2) to give (0,
  // 3).
  kpShapeProxy moved = kpMakeOffsetProxy(points, 2, 0.0f, {1.0f, 2.0f}, {0.0f, 1.0f});
  ExpectVec(moved.points[1], 0.0f, 3.0f);
}

// Exact distance between two convex polygons in double: zero when they
// overlap (no separating edge), else the smallest vertex-to-edge distance.
double PointSegmentDistance(double px, double py, kpVec2 a, kpVec2 b) {
  // The point is projected onto the line through a and b, and t is clamped to [0, 1] so the
  // nearest point stays on the segment. A zero-length segment uses a itself.
  double ax = double(a.x), ay = double(a.y);
  double ex = double(b.x) - ax, ey = double(b.y) - ay;
  double ee = ex * ex + ey * ey;
  double t = ee > 0.0 ? ((px - ax) * ex + (py - ay) * ey) / ee : 0.0;
  t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
  double dx = ax + t * ex - px, dy = ay + t * ey - py;
  return std::sqrt(dx * dx + dy * dy);
}

// The (i + 1) % count index closes the loop, so the last-to-first edge is measured too.
double BoundaryDistance(const kpVec2* poly, int count, double px, double py) {
  double best = 1e30;
  for (int i = 0; i < count; ++i) {
    double d = PointSegmentDistance(px, py, poly[i], poly[(i + 1) % count]);
    best = d < best ? d : best;
  }
  return best;
}

// (nx, ny) points outward from a counterclockwise polygon. The test is strict (> 0), so touching
// polygons are not separated and ExactDistance gives 0 for them.
bool Separates(const kpVec2* a, int countA, const kpVec2* b, int countB) {
  for (int i = 0; i < countA; ++i) {
    kpVec2 p = a[i], q = a[(i + 1) % countA];
    double nx = double(q.y) - double(p.y), ny = double(p.x) - double(q.x);
    bool allOutside = true;
    for (int j = 0; j < countB; ++j) {
      double side = (double(b[j].x) - double(p.x)) * nx + (double(b[j].y) - double(p.y)) * ny;
      allOutside = allOutside && side > 0.0;
    }
    if (allOutside) return true;
  }
  return false;
}

// For two disjoint convex polygons the nearest pair always includes a vertex of one of them.
// Testing every vertex against the other boundary therefore gives the exact distance.
double ExactDistance(const kpVec2* a, int countA, const kpVec2* b, int countB) {
  if (!Separates(a, countA, b, countB) && !Separates(b, countB, a, countA)) return 0.0;
  double best = 1e30;
  for (int i = 0; i < countA; ++i) {
    double d = BoundaryDistance(b, countB, double(a[i].x), double(a[i].y));
    best = d < best ? d : best;
  }
  for (int j = 0; j < countB; ++j) {
    double d = BoundaryDistance(a, countA, double(b[j].x), double(b[j].y));
    best = d < best ? d : best;
  }
  return best;
}

// Between 3 and 8 points fall in [-1.5, 1.5]². A hull count of zero rejects the point set, and the
// trial is then skipped.
bool RandomPolygon(std::mt19937& rng, kpPolygon* polygon) {
  std::uniform_real_distribution<float> coord(-1.5f, 1.5f);
  std::uniform_int_distribution<int> countDist(3, 8);
  kpVec2 points[8];
  int count = countDist(rng);
  for (int i = 0; i < count; ++i) points[i] = {coord(rng), coord(rng)};
  kpHull hull = kpComputeHull(points, count);
  if (hull.count == 0) return false;
  *polygon = kpMakePolygon(hull, 0.0f);
  return true;
}

// The fixed seed makes every run draw the same polygons. Offsets up to 4 give both disjoint and
// overlapping pairs, and the final counts check that both branches were really exercised.
TEST(ShapeDistance, AgreesWithExactDistanceOnRandomPolygons) {
#ifdef KESTU_SANITIZE
  const int trials = 1000;
#else
  const int trials = 5000;
#endif
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> offset(-4.0f, 4.0f);
  std::uniform_real_distribution<float> angle(-3.1f, 3.1f);
  const double tolerance = 2e-5;
  int separated = 0, overlapping = 0;
  for (int trial = 0; trial < trials; ++trial) {
    kpPolygon a, b;
    if (!RandomPolygon(rng, &a) || !RandomPolygon(rng, &b)) continue;
    kpTransform xf = {{offset(rng), offset(rng)}, kpMakeRot(angle(rng))};
    kpDistanceInput input = {};
    input.proxyA = kpMakeProxy(a.vertices, a.count, 0.0f);
    input.proxyB = kpMakeProxy(b.vertices, b.count, 0.0f);
    input.transform = xf;
    kpSimplexCache cache = {};
    kpDistanceOutput out = kpComputeShapeDistance(&input, &cache, nullptr, 0);

    // Eight slots are enough because each hull was built from at most eight points.
    kpVec2 bInA[8];
    for (int i = 0; i < b.count; ++i) bInA[i] = kpTransformPoint(xf, b.vertices[i]);
    double exact = ExactDistance(a.vertices, a.count, bInA, b.count);
    ASSERT_NEAR(double(out.distance), exact, tolerance) << "trial " << trial;
    // The cache never holds more than a triangle's three vertex pairs.
    ASSERT_LE(cache.count, 3);

    if (exact == 0.0) {
      ++overlapping;
      continue;
    }
    ++separated;
    // Witness points lie on their shapes' boundaries, the distance apart,
    // and the normal runs from A to B.
    EXPECT_LT(BoundaryDistance(a.vertices, a.count, double(out.pointA.x), double(out.pointA.y)), tolerance);
    EXPECT_LT(BoundaryDistance(bInA, b.count, double(out.pointB.x), double(out.pointB.y)), tolerance);
    double dx = double(out.pointB.x) - double(out.pointA.x), dy = double(out.pointB.y) - double(out.pointA.y);
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), exact, tolerance);
    // Below a gap of 1e-3 the direction dx / exact is too sensitive to rounding for a 1e-3 check,
    // so the normal is not compared.
    if (exact > 1e-3) {
      EXPECT_NEAR(double(out.normal.x), dx / exact, 1e-3);
      EXPECT_NEAR(double(out.normal.y), dy / exact, 1e-3);
    }

    // Warm-started from its own cache the query gives the same distance.
    kpDistanceOutput again = kpComputeShapeDistance(&input, &cache, nullptr, 0);
    EXPECT_NEAR(double(again.distance), exact, tolerance);
  }
  EXPECT_GT(separated, trials / 4);
  EXPECT_GT(overlapping, trials / 20);
}

}  // namespace
