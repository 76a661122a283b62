/*
 * Checks the collision queries through their public calls: closed-form ray casts against circles,
 * capsules, segments and polygons, iterative shape casts of a one-point circle proxy, mover
 * push-out planes, and sweep transform interpolation. ExpectVec and ExpectHitAtOrigin hold the
 * shared float checks. For sharp polygons, FirstHit gives an independent double-precision answer
 * that a seeded random test compares with kpCastRayPolygon, skipping rays it marks ambiguous.
 * CircleCast builds the shape-cast input that the ShapeCast tests then adjust.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "physics/core/core.h"
#include "physics/kp.h"

namespace {

// EXPECT_FLOAT_EQ allows only a few ULPs, so every caller expects results such as unit normals to
// come out essentially exact.
void ExpectVec(kpVec2 actual, float x, float y) {
  EXPECT_FLOAT_EQ(actual.x, x);
  EXPECT_FLOAT_EQ(actual.y, y);
}

// A cast that starts inside the shape is expected to report a hit at fraction exactly 0, with a
// zero normal and the ray origin as the point.
void ExpectHitAtOrigin(const kpCastOutput& out, kpVec2 origin) {
  EXPECT_TRUE(out.hit);
  EXPECT_EQ(out.fraction, 0.0f);
  ExpectVec(out.normal, 0.0f, 0.0f);
  ExpectVec(out.point, origin.x, origin.y);
}

TEST(RayCast, CircleHitsMissesAndStartsInside) {
  kpCircle circle = {{0.0f, 0.0f}, 1.0f};
  // Travel from x = -3 to the surface at x = -1 is 2 of the 6-unit translation, so the fraction is
  // 1/3, which rounds to 0.33333334f and is compared exactly.
  kpCastOutput out = kpCastRayCircle(circle, {{-3.0f, 0.0f}, {6.0f, 0.0f}, 1.0f});
  EXPECT_TRUE(out.hit);
  EXPECT_EQ(out.fraction, 0.33333334f);
  ExpectVec(out.normal, -1.0f, 0.0f);
  ExpectVec(out.point, -1.0f, 0.0f);
  // The circle cast is closed form, so it reports no solver iterations.
  EXPECT_EQ(out.iterations, 0);

  EXPECT_FALSE(kpCastRayCircle(circle, {{-3.0f, 0.0f}, {6.0f, 0.0f}, 0.3f}).hit);   // stops short
  EXPECT_FALSE(kpCastRayCircle(circle, {{-3.0f, 1.5f}, {6.0f, 0.0f}, 1.0f}).hit);   // passes by
  EXPECT_FALSE(kpCastRayCircle(circle, {{-3.0f, 0.0f}, {-6.0f, 0.0f}, 1.0f}).hit);  // points away
  // A zero-length ray outside misses, but a zero-length ray from inside, as in the next line,
  // still counts as a hit at the origin.
  EXPECT_FALSE(kpCastRayCircle(circle, {{-3.0f, 0.0f}, {0.0f, 0.0f}, 1.0f}).hit);   // zero length outside
  ExpectHitAtOrigin(kpCastRayCircle(circle, {{0.5f, 0.0f}, {0.0f, 0.0f}, 1.0f}), {0.5f, 0.0f});
  ExpectHitAtOrigin(kpCastRayCircle(circle, {{0.5f, 0.0f}, {4.0f, 0.0f}, 1.0f}), {0.5f, 0.0f});
}

TEST(RayCast, CapsuleSidesCapsAndInside) {
  kpCapsule capsule = {{0.0f, 0.0f}, {2.0f, 0.0f}, 0.5f};
  // Moving down from y = 2, the ray meets the side surface at y = 0.5 after 1.5 of 4 units, giving
  // fraction 0.375.
  kpCastOutput side = kpCastRayCapsule(capsule, {{1.0f, 2.0f}, {0.0f, -4.0f}, 1.0f});
  EXPECT_TRUE(side.hit);
  EXPECT_FLOAT_EQ(side.fraction, 0.375f);
  ExpectVec(side.normal, 0.0f, 1.0f);
  ExpectVec(side.point, 1.0f, 0.5f);

  // From y = -2, the lower side at y = -0.5 is also 1.5 of 4 units away; only the normal and the
  // point are checked.
  kpCastOutput below = kpCastRayCapsule(capsule, {{1.5f, -2.0f}, {0.0f, 4.0f}, 1.0f});
  EXPECT_TRUE(below.hit);
  ExpectVec(below.normal, 0.0f, -1.0f);
  ExpectVec(below.point, 1.5f, -0.5f);

  // Along the axis the ray enters through the cap's circle.
  kpCastOutput cap = kpCastRayCapsule(capsule, {{5.0f, 0.0f}, {-5.0f, 0.0f}, 1.0f});
  // The cap surface at x = 2.5 is 2.5 of the 5 units from x = 5, giving fraction 0.5.
  EXPECT_TRUE(cap.hit);
  EXPECT_FLOAT_EQ(cap.fraction, 0.5f);
  ExpectVec(cap.normal, 1.0f, 0.0f);
  ExpectVec(cap.point, 2.5f, 0.0f);
  // Parallel to the axis outside the slab: no crossing.
  EXPECT_FALSE(kpCastRayCapsule(capsule, {{-3.0f, 1.0f}, {8.0f, 0.0f}, 1.0f}).hit);
  // Diagonal into the rounded end beyond the side.
  kpCastOutput corner = kpCastRayCapsule(capsule, {{4.0f, 2.0f}, {-2.0f, -2.0f}, 1.0f});
  EXPECT_TRUE(corner.hit);
  // Only the distance from the cap centre (2, 0) is checked: the hit point must lie on the rounded
  // end's circle of radius 0.5.
  EXPECT_NEAR(kpLength(kpSub(corner.point, {2.0f, 0.0f})), 0.5f, 1e-6f);

  ExpectHitAtOrigin(kpCastRayCapsule(capsule, {{1.0f, 0.2f}, {0.0f, 3.0f}, 1.0f}), {1.0f, 0.2f});
  // A core too short to have a direction is a circle.
  kpCapsule dot = {{1.0f, 1.0f}, {1.0f, 1.0f}, 0.5f};
  // Circle centre (1, 1), radius 0.5: the surface at x = 0.5 is 1.5 of 4 units from x = -1, giving
  // 0.375.
  kpCastOutput asCircle = kpCastRayCapsule(dot, {{-1.0f, 1.0f}, {4.0f, 0.0f}, 1.0f});
  EXPECT_FLOAT_EQ(asCircle.fraction, 0.375f);
}

TEST(RayCast, ZeroRadiusCapsuleTakesTheSecondSideWithTheNegatedNormal) {
  // With radius 0 both side candidates are equal, so the second one is
  // taken: the normal is (0, 1) from either side of the core.
  kpCapsule line = {{0.0f, 0.0f}, {2.0f, 0.0f}, 0.0f};
  kpCastOutput above = kpCastRayCapsule(line, {{1.0f, 1.0f}, {0.0f, -2.0f}, 1.0f});
  kpCastOutput below = kpCastRayCapsule(line, {{1.0f, -1.0f}, {0.0f, 2.0f}, 1.0f});
  ASSERT_TRUE(above.hit);
  ASSERT_TRUE(below.hit);
  ExpectVec(above.normal, 0.0f, 1.0f);
  ExpectVec(below.normal, 0.0f, 1.0f);
  // From y = -1 the core at y = 0 is 1 of 2 units away.
  EXPECT_FLOAT_EQ(below.fraction, 0.5f);
}

TEST(RayCast, SegmentsOneSidedAndAtTheLimit) {
  kpSegment segment = {{0.0f, 0.0f}, {2.0f, 0.0f}};
  kpRayCastInput fromBelow = {{1.0f, -1.0f}, {0.0f, 2.0f}, 1.0f};
  kpRayCastInput fromAbove = {{1.0f, 1.0f}, {0.0f, -2.0f}, 1.0f};
  // The solid side is the right of point1 -> point2: below this segment.
  kpCastOutput right = kpCastRaySegment(segment, fromBelow, true);
  EXPECT_TRUE(right.hit);
  // From y = -1 moving up 2 units, the ray reaches y = 0 halfway.
  EXPECT_EQ(right.fraction, 0.5f);
  ExpectVec(right.normal, 0.0f, -1.0f);
  ExpectVec(right.point, 1.0f, 0.0f);
  // The one-sided cast ignores a ray coming from the open side.
  EXPECT_FALSE(kpCastRaySegment(segment, fromAbove, true).hit);

  kpCastOutput twoSided = kpCastRaySegment(segment, fromAbove, false);
  EXPECT_TRUE(twoSided.hit);
  // The two-sided cast returns the normal that faces the incoming ray, here up.
  ExpectVec(twoSided.normal, 0.0f, 1.0f);

  // Reaching the segment exactly at maxFraction still hits; past the ends misses.
  EXPECT_TRUE(kpCastRaySegment(segment, {{1.0f, 1.0f}, {0.0f, -1.0f}, 1.0f}, false).hit);
  // Cutting the ray to 0.99 of its 1-unit drop stops it just above the segment.
  EXPECT_FALSE(kpCastRaySegment(segment, {{1.0f, 1.0f}, {0.0f, -1.0f}, 0.99f}, false).hit);
  EXPECT_FALSE(kpCastRaySegment(segment, {{2.5f, 1.0f}, {0.0f, -2.0f}, 1.0f}, false).hit);
  EXPECT_FALSE(kpCastRaySegment(segment, {{0.0f, 1.0f}, {3.0f, 0.0f}, 1.0f}, false).hit);  // parallel
  EXPECT_FALSE(kpCastRaySegment({{1.0f, 1.0f}, {1.0f, 1.0f}}, fromAbove, false).hit);      // no length
}

TEST(RayCast, PolygonsSharpAndRounded) {
  // The expected values show the box spans x 4 to 6 and y -1 to 1, so from x = 0 the face at x = 4
  // is 4 of 10 units away, giving fraction 0.4.
  kpPolygon box = kpMakeOffsetBox(1.0f, 1.0f, {5.0f, 0.0f}, kpRot_identity);
  kpCastOutput out = kpCastRayPolygon(box, {{0.0f, 0.5f}, {10.0f, 0.0f}, 1.0f});
  EXPECT_TRUE(out.hit);
  EXPECT_FLOAT_EQ(out.fraction, 0.4f);
  ExpectVec(out.normal, -1.0f, 0.0f);
  ExpectVec(out.point, 4.0f, 0.5f);
  EXPECT_EQ(out.iterations, 0);
  ExpectHitAtOrigin(kpCastRayPolygon(box, {{5.5f, 0.5f}, {10.0f, 0.0f}, 1.0f}), {5.5f, 0.5f});
  // At y = 1.5 the ray runs parallel to and above the top face.
  EXPECT_FALSE(kpCastRayPolygon(box, {{0.0f, 1.5f}, {10.0f, 0.0f}, 1.0f}).hit);  // parallel outside

  // Rounded: a shape cast of a point, stopping within a slop of the surface.
  kpPolygon rounded = kpMakeOffsetRoundedBox(1.0f, 1.0f, {5.0f, 0.0f}, kpRot_identity, 0.5f);
  kpCastOutput r = kpCastRayPolygon(rounded, {{0.0f, 0.5f}, {10.0f, 0.0f}, 1.0f});
  EXPECT_TRUE(r.hit);
  // A 0.5 rounding moves the face to x = 3.5, near fraction 0.35. The loose tolerance and the
  // nonzero iteration count follow from the iterative solve.
  EXPECT_NEAR(r.fraction, 0.35f, 0.001f);
  EXPECT_NEAR(r.normal.x, -1.0f, 1e-5f);
  EXPECT_NEAR(r.point.x, 3.5f, 1e-4f);
  EXPECT_GT(r.iterations, 0);
}

// The first crossing of the ray with any edge of a sharp convex polygon, in double.
struct ClosedFormHit {
  // Set when some edge crossing lies within the margin of an interval end, so float and double
  // could disagree; such trials are skipped.
  bool hit = false;
  bool ambiguous = false;
  // The ray fraction of the nearest crossing. It stays at the 1e30 sentinel that FirstHit sets
  // when nothing is hit.
  double fraction = 0.0;
  // Index of the edge from vertex edge to vertex edge+1 that was crossed first, or -1.
  int edge = -1;
};

// For each edge, solves origin + t*d = a + u*(b - a) with 2D cross products: denom = d x e, t = (o
// x e)/denom, u = (o x d)/denom, where o = a - origin. A crossing counts when 0 <= t <=
// maxFraction and 0 <= u <= 1, and the smallest t wins. Edges with |denom| < 1e-9 are treated as
// parallel and skipped.
ClosedFormHit FirstHit(const kpPolygon& p, kpVec2 origin, kpVec2 d, float maxFraction) {
  const double margin = 1e-4;
  ClosedFormHit best;
  best.fraction = 1e30;
  for (int i = 0; i < p.count; ++i) {
    kpVec2 a = p.vertices[i], b = p.vertices[(i + 1) % p.count];
    double ex = double(b.x) - double(a.x), ey = double(b.y) - double(a.y);
    double dx = double(d.x), dy = double(d.y), limit = double(maxFraction);
    double denom = dx * ey - dy * ex;
    if (std::fabs(denom) < 1e-9) continue;
    double ox = double(a.x) - double(origin.x), oy = double(a.y) - double(origin.y);
    double t = (ox * ey - oy * ex) / denom;
    double u = (ox * dy - oy * dx) / denom;
    bool inside = t >= 0.0 && t <= limit && u >= 0.0 && u <= 1.0;
    bool near = t >= -margin && t <= limit + margin && u >= -margin && u <= 1.0 + margin;
    if (near && !inside) best.ambiguous = true;
    // Even a clean crossing is ambiguous if it ends near the ray's limit or near a vertex, where a
    // graze could flip the result.
    if (inside && (std::fabs(t - limit) < margin || u < margin || u > 1.0 - margin)) best.ambiguous = true;
    if (inside && t < best.fraction) {
      best.hit = true;
      best.fraction = t;
      best.edge = i;
    }
  }
  return best;
}

TEST(RayCast, SharpPolygonsAgreeWithTheClosedFormFirstHit) {
  // The fixed seed keeps the 4000 trials the same on every run.
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> coord(-2.0f, 2.0f);
  std::uniform_real_distribution<float> far(-6.0f, 6.0f);
  std::uniform_real_distribution<float> fraction(0.1f, 1.5f);
  std::uniform_int_distribution<int> countDist(3, 8);
  int hits = 0, misses = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    kpVec2 points[8];
    int count = countDist(rng);
    for (int i = 0; i < count; ++i) points[i] = {coord(rng), coord(rng)};
    kpHull hull = kpComputeHull(points, count);
    // A degenerate point set can give an empty hull; that trial is skipped.
    if (hull.count == 0) continue;
    kpPolygon polygon = kpMakeOffsetPolygon(hull, {coord(rng), coord(rng)}, kpMakeRot(far(rng)));

    kpVec2 origin = {far(rng), far(rng)};
    // Only rays that start clearly outside: one edge must face the origin.
    bool outside = false;
    // The origin must lie more than 1e-3 beyond at least one edge's outward half-plane, which
    // rules out starts inside or on the boundary.
    for (int i = 0; i < polygon.count; ++i) {
      outside = outside || kpDot(polygon.normals[i], kpSub(origin, polygon.vertices[i])) > 1e-3f;
    }
    if (!outside) continue;
    kpVec2 target = {coord(rng), coord(rng)};
    // Aiming 1.3 times past a random target near the polygon, with maxFraction from 0.1 to 1.5,
    // yields both rays that reach the polygon and rays that stop short.
    kpRayCastInput ray = {origin, kpMulSV(1.3f, kpSub(target, origin)), fraction(rng)};

    ClosedFormHit expected = FirstHit(polygon, ray.origin, ray.translation, ray.maxFraction);
    if (expected.ambiguous) continue;
    kpCastOutput out = kpCastRayPolygon(polygon, ray);
    ASSERT_EQ(out.hit, expected.hit) << "trial " << trial;
    if (!out.hit) {
      ++misses;
      continue;
    }
    ++hits;
    EXPECT_NEAR(out.fraction, expected.fraction, 1e-5) << "trial " << trial;
    // The reported normal must be exactly the stored normal of the edge the reference crossed
    // first.
    ExpectVec(out.normal, polygon.normals[expected.edge].x, polygon.normals[expected.edge].y);
    kpVec2 point = kpMulAdd(ray.origin, out.fraction, ray.translation);
    EXPECT_NEAR(out.point.x, point.x, 1e-5f);
    EXPECT_NEAR(out.point.y, point.y, 1e-5f);
  }
  // These floors check that the random rays really exercise both hits and misses, not just one
  // outcome.
  EXPECT_GT(hits, 1000);
  EXPECT_GT(misses, 300);
}

// Zero-initialises the input, then sets a one-point proxy at the origin with the given radius and
// full travel (maxFraction 1). Tests move the centre afterwards through proxy.points[0].
kpShapeCastInput CircleCast(float radius, kpVec2 translation, bool canEncroach) {
  kpVec2 center = {0.0f, 0.0f};
  kpShapeCastInput input = {};
  input.proxy = kpMakeProxy(&center, 1, radius);
  input.translation = translation;
  input.maxFraction = 1.0f;
  input.canEncroach = canEncroach;
  return input;
}

TEST(ShapeCast, CircleAgainstBoxStopsAtTheTarget) {
  const float slop = kpLinearSlop();
  kpPolygon box = kpMakeOffsetBox(1.0f, 1.0f, {3.0f, 0.0f}, kpRot_identity);
  kpCastOutput out = kpCastShapePolygon(box, CircleCast(0.5f, {4.0f, 0.0f}, false));
  ASSERT_TRUE(out.hit);
  // The cores stop at radius - slop apart, within a quarter slop.
  float travel = out.fraction * 4.0f;
  EXPECT_NEAR(2.0f - travel, 0.5f - slop, 0.25f * slop);
  ExpectVec(out.normal, -1.0f, 0.0f);
  EXPECT_NEAR(out.point.x, 2.0f, 1e-6f);
  EXPECT_GT(out.iterations, 1);

  // Moving away: a miss after one iteration.
  kpCastOutput away = kpCastShapePolygon(box, CircleCast(0.5f, {-4.0f, 0.0f}, false));
  EXPECT_FALSE(away.hit);
  EXPECT_EQ(away.iterations, 1);
  // A cast moving away gives up after its first iteration and reports fraction 0.
  EXPECT_EQ(away.fraction, 0.0f);
  // Not reaching the box within maxFraction.
  EXPECT_FALSE(kpCastShapePolygon(box, CircleCast(0.5f, {1.0f, 0.0f}, false)).hit);
}

TEST(ShapeCast, TouchingAtTheStartHitsAtOnceUnlessItMayEncroach) {
  const float slop = kpLinearSlop();
  kpPolygon box = kpMakeOffsetBox(1.0f, 1.0f, {3.0f, 0.0f}, kpRot_identity);
  // Cores 0.49 apart: already within radius - slop + tolerance.
  kpShapeCastInput touching = CircleCast(0.5f, {4.0f, 0.0f}, false);
  touching.proxy.points[0] = {1.51f, 0.0f};
  kpCastOutput out = kpCastShapePolygon(box, touching);
  EXPECT_TRUE(out.hit);
  EXPECT_EQ(out.fraction, 0.0f);
  ExpectVec(out.normal, 0.0f, 0.0f);
  EXPECT_EQ(out.iterations, 1);
  // Halfway between the box face and the circle's surface, which is inside it.
  EXPECT_NEAR(out.point.x, 2.005f, 1e-5f);

  // Allowed to encroach, it advances until one slop closer than at the start.
  touching.canEncroach = true;
  kpCastOutput closer = kpCastShapePolygon(box, touching);
  EXPECT_TRUE(closer.hit);
  // Here the travel, fraction times 4, is about one slop, so the gap ends one slop under its
  // starting 0.49.
  EXPECT_NEAR(closer.fraction * 4.0f, slop, 0.25f * slop);
  ExpectVec(closer.normal, -1.0f, 0.0f);
}

TEST(ShapeCast, EveryShapeKindUsesItsCoreAndRadius) {
  // A circle of radius 0.25 at (0, 3) moves down 4 units onto targets centred at the origin.
  kpShapeCastInput input = CircleCast(0.25f, {0.0f, -4.0f}, false);
  input.proxy.points[0] = {0.0f, 3.0f};
  const float slop = kpLinearSlop();
  struct Case {
    const char* name;
    kpCastOutput out;
    // Height of the target's top surface above y = 0. For the rounded box this is the 0.5 core
    // half-height plus the 0.5 rounding.
    float radius;  // of the target shape
  };
  const Case cases[] = {
      {"circle", kpCastShapeCircle({{0.0f, 0.0f}, 1.0f}, input), 1.0f},
      {"capsule", kpCastShapeCapsule({{-1.0f, 0.0f}, {1.0f, 0.0f}, 1.0f}, input), 1.0f},
      {"segment", kpCastShapeSegment({{-1.0f, 0.0f}, {1.0f, 0.0f}}, input), 0.0f},
      {"polygon", kpCastShapePolygon(kpMakeRoundedBox(1.0f, 0.5f, 0.5f), input), 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.out.hit);
    // Here the gap is from the caster's centre to y = 0. It should equal surface height + 0.25 -
    // slop, and the hit point should lie on the surface with an upward normal.
    float gap = 3.0f - c.out.fraction * 4.0f;
    EXPECT_NEAR(gap, c.radius + 0.25f - slop, 0.25f * slop);
    EXPECT_NEAR(c.out.normal.y, 1.0f, 1e-6f);
    EXPECT_NEAR(c.out.point.y, c.radius, 1e-5f);
  }
}

TEST(MoverCollision, PushOutAlongTheNormalOfTheShape) {
  // Vertical mover core from (0, 0) to (0, 2) with radius 0.5.
  kpCapsule mover = {{0.0f, 0.0f}, {0.0f, 2.0f}, 0.5f};
  // Exactly touching: a hit with offset 0.
  kpPlaneResult touch = kpCollideMoverAndCircle(mover, {{1.5f, 1.0f}, 1.0f});
  EXPECT_TRUE(touch.hit);
  // Centre distance 1.5 equals the radii 0.5 + 1 exactly, so the offset, or penetration, is 0. The
  // normal points from the shape toward the mover.
  EXPECT_EQ(touch.plane.offset, 0.0f);
  ExpectVec(touch.plane.normal, -1.0f, 0.0f);
  ExpectVec(touch.point, 1.5f, 1.0f);  // on the circle's core, not its surface

  kpPlaneResult capsule = kpCollideMoverAndCapsule(mover, {{1.0f, -1.0f}, {1.0f, 5.0f}, 0.75f});
  EXPECT_TRUE(capsule.hit);
  // The cores are 1 apart and the radii sum to 1.25, so the offset is 0.25.
  EXPECT_FLOAT_EQ(capsule.plane.offset, 0.25f);
  ExpectVec(capsule.plane.normal, -1.0f, 0.0f);
  EXPECT_EQ(capsule.point.x, 1.0f);

  // A segment has no radius: only the mover's counts.
  EXPECT_FALSE(kpCollideMoverAndSegment(mover, {{0.6f, -1.0f}, {0.6f, 3.0f}}).hit);
  kpPlaneResult segment = kpCollideMoverAndSegment(mover, {{0.4f, -1.0f}, {0.4f, 3.0f}});
  EXPECT_TRUE(segment.hit);
  // A core 0.4 away against the mover's radius 0.5 gives an offset of 0.1.
  EXPECT_FLOAT_EQ(segment.plane.offset, 0.1f);

  kpPolygon ground = kpMakeOffsetRoundedBox(5.0f, 0.5f, {0.0f, -1.0f}, kpRot_identity, 0.1f);
  kpPlaneResult floor = kpCollideMoverAndPolygon(mover, ground);
  EXPECT_TRUE(floor.hit);
  // The box core top is at y = -0.5 and the mover core bottom is at y = 0, 0.5 apart. The offset
  // is the 0.1 rounding plus the 0.5 mover radius minus that 0.5.
  EXPECT_FLOAT_EQ(floor.plane.offset, 0.1f + 0.5f - 0.5f);
  ExpectVec(floor.plane.normal, 0.0f, 1.0f);
  EXPECT_FLOAT_EQ(floor.point.y, -0.5f);

  kpPlaneResult miss = kpCollideMoverAndCircle(mover, {{3.0f, 1.0f}, 1.0f});
  EXPECT_FALSE(miss.hit);
  // A miss leaves the offset and point zeroed.
  EXPECT_EQ(miss.plane.offset, 0.0f);
  ExpectVec(miss.point, 0.0f, 0.0f);
}

TEST(Sweep, TransformInterpolatesAndPlacesTheBodyOrigin) {
  // The numbers read as local centre (1, 0), centre moving from (0, 0) to (4, 2), and both
  // rotations (0, 2). The body origin is the centre minus the rotated local centre: (0, 0) - (0,
  // 1) = (0, -1), and (2, 1) - (0, 1) = (2, 0) at the halfway point.
  kpSweep sweep = {{1.0f, 0.0f}, {0.0f, 0.0f}, {4.0f, 2.0f}, {0.0f, 2.0f}, {0.0f, 2.0f}};
  // q1 is renormalised: (0, 1), so the body origin is below the centre.
  kpTransform start = kpGetSweepTransform(&sweep, 0.0f);
  ExpectVec(start.p, 0.0f, -1.0f);
  EXPECT_EQ(start.q.c, 0.0f);
  EXPECT_EQ(start.q.s, 1.0f);
  kpTransform half = kpGetSweepTransform(&sweep, 0.5f);
  ExpectVec(half.p, 2.0f, 0.0f);

  kpSweep turning = {{0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}};
  kpTransform mid = kpGetSweepTransform(&turning, 0.5f);
  // Halfway from (1, 0) to (0, 1) gives (0.5, 0.5), which normalises to sqrt(0.5) in both parts.
  EXPECT_FLOAT_EQ(mid.q.c, std::sqrt(0.5f));
  EXPECT_FLOAT_EQ(mid.q.s, std::sqrt(0.5f));

  // Zero rotations stay zero rather than being normalised. The rotated local centre is then zero,
  // so the position is just the centre (3, 3).
  kpSweep none = {{1.0f, 1.0f}, {3.0f, 3.0f}, {3.0f, 3.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}};
  kpTransform zero = kpGetSweepTransform(&none, 0.25f);
  EXPECT_EQ(zero.q.c, 0.0f);
  EXPECT_EQ(zero.q.s, 0.0f);
  ExpectVec(zero.p, 3.0f, 3.0f);
}

}  // namespace
