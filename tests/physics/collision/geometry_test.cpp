/*
 * Checks the polygon builders, mass, bounds, point tests and validity checks from physics/kp.h
 * against values worked out by hand. Builders are compared value by value and also as whole
 * structs byte for byte, so the unused vertex and normal slots must come out zero. Each test
 * builds its own inputs and no state is shared between tests.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "physics/kp.h"

namespace {

// EXPECT_FLOAT_EQ allows a few units in the last place, so this passes on values that are close
// but not bit-identical.
void ExpectVec(kpVec2 actual, float x, float y) {
  EXPECT_FLOAT_EQ(actual.x, x);
  EXPECT_FLOAT_EQ(actual.y, y);
}

// Compares raw bytes, padding and the unused tail slots included, so any builder that leaves stale
// data past count fails here.
bool SameBits(const kpPolygon& a, const kpPolygon& b) { return std::memcmp(&a, &b, sizeof(kpPolygon)) == 0; }

// Half-widths 1 and 2 give corners at plus or minus 1 and plus or minus 2, counterclockwise from
// the lower left, with normal i facing out of edge i to i+1.
TEST(PolygonBuilders, BoxHasCornersNormalsAndZeroTail) {
  kpPolygon box = kpMakeBox(1.0f, 2.0f);
  const kpVec2 vertices[4] = {{-1, -2}, {1, -2}, {1, 2}, {-1, 2}};
  const kpVec2 normals[4] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
  ASSERT_EQ(box.count, 4);
  for (int i = 0; i < 4; ++i) {
    ExpectVec(box.vertices[i], vertices[i].x, vertices[i].y);
    ExpectVec(box.normals[i], normals[i].x, normals[i].y);
  }
  for (int i = 4; i < 8; ++i) {
    ExpectVec(box.vertices[i], 0, 0);
    ExpectVec(box.normals[i], 0, 0);
  }
  ExpectVec(box.centroid, 0, 0);
  EXPECT_EQ(box.radius, 0.0f);
}

// With no rotation, an offset box must match the plain box moved by the same transform, byte for
// byte.
TEST(PolygonBuilders, OffsetBoxWithoutRotationIsTheBoxMoved) {
  kpPolygon moved = kpMakeOffsetBox(1.0f, 2.0f, {3.0f, 4.0f}, kpRot_identity);
  kpPolygon expected = kpTransformPolygon({{3.0f, 4.0f}, kpRot_identity}, kpMakeBox(1.0f, 2.0f));
  EXPECT_TRUE(SameBits(moved, expected));
  ExpectVec(moved.centroid, 3.0f, 4.0f);
  // Corner (-1, -2) plus offset (3, 4) gives (2, 2).
  ExpectVec(moved.vertices[0], 2.0f, 2.0f);

  // A quarter turn maps the first normal (0, -1) to (1, 0).
  kpPolygon turned = kpMakeOffsetRoundedBox(1.0f, 2.0f, {0, 0}, {0.0f, 1.0f}, 0.1f);
  ExpectVec(turned.normals[0], 1.0f, 0.0f);
  // The quarter turn takes corner (-1, -2) to (2, -1), and the zero offset leaves it there.
  ExpectVec(turned.vertices[0], 2.0f, -1.0f);
  EXPECT_EQ(turned.radius, 0.1f);
}

TEST(PolygonBuilders, ShortHullGivesTheHalfUnitSquare) {
  kpHull hull = {};
  hull.points[0] = {0, 0};
  hull.points[1] = {3, 3};
  hull.count = 2;
  kpPolygon expected = kpMakeSquare(0.5f);
  EXPECT_TRUE(SameBits(kpMakePolygon(hull, 0.3f), expected));
  EXPECT_TRUE(SameBits(kpMakeOffsetRoundedPolygon(hull, {5, 5}, {0, 1}, 0.3f), expected));
  // The fallback keeps radius 0 even though 0.3 was asked for.
  EXPECT_EQ(expected.radius, 0.0f);
  ExpectVec(expected.vertices[2], 0.5f, 0.5f);
}

// The triangle (0,0), (3,0), (0,3) has its area centroid at (1, 1), one third of the way along
// each leg.
TEST(PolygonBuilders, HullPolygonHasUnitNormalsAndAreaCentroid) {
  const kpVec2 points[3] = {{0, 0}, {3, 0}, {0, 3}};
  kpHull hull = kpComputeHull(points, 3);
  ASSERT_EQ(hull.count, 3);
  kpPolygon p = kpMakePolygon(hull, 0.25f);
  EXPECT_EQ(p.count, 3);
  EXPECT_EQ(p.radius, 0.25f);
  ExpectVec(p.centroid, 1.0f, 1.0f);
  for (int i = 0; i < 3; ++i) {
    int j = (i + 1) % 3;
    kpVec2 e = {p.vertices[j].x - p.vertices[i].x, p.vertices[j].y - p.vertices[i].y};
    // A zero dot product means normal i is perpendicular to the edge from vertex i to vertex i+1.
    EXPECT_NEAR(p.normals[i].x * e.x + p.normals[i].y * e.y, 0.0f, 1e-6f);
    EXPECT_NEAR(std::sqrt(p.normals[i].x * p.normals[i].x + p.normals[i].y * p.normals[i].y), 1.0f, 1e-6f);
    // Outward: the centroid lies behind every edge.
    kpVec2 c = {p.centroid.x - p.vertices[i].x, p.centroid.y - p.vertices[i].y};
    EXPECT_LT(p.normals[i].x * c.x + p.normals[i].y * c.y, 0.0f);
  }

  kpPolygon offset = kpMakeOffsetPolygon(hull, {1, 1}, {0, 1});
  // The quarter turn takes centroid (1, 1) to (-1, 1), and the offset (1, 1) then gives (0, 2).
  // Vertex (3, 0) goes to (0, 3) and then to (1, 4).
  ExpectVec(offset.centroid, 0.0f, 2.0f);
  ExpectVec(offset.vertices[1], 1.0f, 4.0f);
  // kpMakeOffsetPolygon takes no radius, so the result has none.
  EXPECT_EQ(offset.radius, 0.0f);
}

}  // namespace

namespace {

// Radius 1 and density 1 give mass pi. The inertia pi/2 is m r^2 / 2 about the circle's own
// centre, not the origin, which would add 4m.
TEST(ShapeMass, CirclesAndCapsules) {
  kpMassData circle = kpComputeCircleMass({{2.0f, 0.0f}, 1.0f}, 1.0f);
  EXPECT_FLOAT_EQ(circle.mass, 3.1415927f);
  ExpectVec(circle.center, 2.0f, 0.0f);
  EXPECT_FLOAT_EQ(circle.rotationalInertia, 3.1415927f / 2.0f);

  // A capsule of zero length is a full disc.
  kpMassData dot = kpComputeCapsuleMass({{1.0f, 1.0f}, {1.0f, 1.0f}, 0.5f}, 2.0f);
  kpMassData disc = kpComputeCircleMass({{1.0f, 1.0f}, 0.5f}, 2.0f);
  EXPECT_FLOAT_EQ(dot.mass, disc.mass);
  EXPECT_FLOAT_EQ(dot.rotationalInertia, disc.rotationalInertia);
  ExpectVec(dot.center, 1.0f, 1.0f);

  // Capsule of length 2 and radius 0.5: box 2 x 1 plus a disc, the half
  // discs offset by 4r/3pi beyond each end.
  kpMassData capsule = kpComputeCapsuleMass({{-1.0f, 0.0f}, {1.0f, 0.0f}, 0.5f}, 1.0f);
  float circleMass = 3.1415927f * 0.25f;
  float lc = 2.0f / 9.424778f;
  // With circleMass = pi r^2 and half-length h = 1, the disc term is (r^2/2 + h^2 + 2 h lc) times
  // circleMass. The 2 x 1 box of mass 2 adds m (L^2 + (2r)^2) / 12.
  float expectedInertia = (0.125f + 1.0f + lc * 2.0f) * circleMass + (1.0f + 4.0f) * 2.0f / 12.0f;
  EXPECT_FLOAT_EQ(capsule.mass, circleMass + 2.0f);
  EXPECT_FLOAT_EQ(capsule.rotationalInertia, expectedInertia);
  ExpectVec(capsule.center, 0.0f, 0.0f);
}

TEST(ShapeMass, Polygons) {
  // An off-centre rectangle: inertia about its own centre, m (w^2 + h^2) / 12.
  kpPolygon box = kpMakeOffsetBox(1.0f, 0.5f, {3.0f, -2.0f}, kpRot_identity);
  kpMassData m = kpComputePolygonMass(box, 2.0f);
  // Half-widths 1 and 0.5 give a 2 x 1 rectangle of area 2, and density 2 makes the mass 4.
  EXPECT_FLOAT_EQ(m.mass, 4.0f);
  EXPECT_NEAR(m.center.x, 3.0f, 1e-6f);
  EXPECT_NEAR(m.center.y, -2.0f, 1e-6f);
  EXPECT_NEAR(m.rotationalInertia, 4.0f * (4.0f + 1.0f) / 12.0f, 1e-5f);

  // Rounding adds mass.
  kpPolygon rounded = kpMakeRoundedBox(1.0f, 0.5f, 0.1f);
  EXPECT_GT(kpComputePolygonMass(rounded, 2.0f).mass, m.mass);

  // Degenerate counts fall back to the circle and capsule formulas.
  kpPolygon two = {};
  two.count = 2;
  two.vertices[0] = {0.0f, 0.0f};
  two.vertices[1] = {2.0f, 1.0f};
  two.radius = 0.25f;
  kpMassData asCapsule = kpComputeCapsuleMass({{0.0f, 0.0f}, {2.0f, 1.0f}, 0.25f}, 3.0f);
  kpMassData asPolygon = kpComputePolygonMass(two, 3.0f);
  // Exact equality: a two-point polygon must give the capsule result bit for bit, not just a close
  // one.
  EXPECT_EQ(asPolygon.mass, asCapsule.mass);
  EXPECT_EQ(asPolygon.rotationalInertia, asCapsule.rotationalInertia);
  two.count = 1;
  // With count 1 only vertices[0] and the radius are used, as a circle.
  EXPECT_EQ(kpComputePolygonMass(two, 3.0f).mass, kpComputeCircleMass({{0.0f, 0.0f}, 0.25f}, 3.0f).mass);
}

// The two hex constants are chosen so that single and double precision round to different results.
TEST(ShapeBounds, RadiiAreAppliedInDouble) {
  // centre.x - (radius + margin) summed and applied in double, rounded once;
  // in single precision it would come out 0x3C343940.
  kpShapeGeometry g = {};
  g.circle = {{std::bit_cast<float>(0x3EBDF3B6u), 0.0f}, std::bit_cast<float>(0x3E9EB852u)};
  kpAABB fat = kpComputeFatGeometryAABB(kpCircleShape, g, kpTransform_identity, 0.05f);
  EXPECT_EQ(std::bit_cast<uint32_t>(fat.lowerBound.x), 0x3C34394Cu);

  // Plain bounds add only the radius, with no margin, around the centre moved by (1, 2).
  kpAABB plain = kpComputeCircleBounds(g.circle, {{1.0f, 2.0f}, kpRot_identity});
  EXPECT_FLOAT_EQ(plain.lowerBound.y, 2.0f - 0.31f);
  EXPECT_FLOAT_EQ(plain.upperBound.x, 1.371f + 0.31f);
}

// The quarter turn about (1, 1) takes the capsule ends (0,0) and (2,0) to (1,1) and (1,3). Growing
// those by 0.5 gives (0.5, 0.5) to (1.5, 3.5).
TEST(ShapeBounds, EveryShapeKind) {
  kpTransform quarter = {{1.0f, 1.0f}, {0.0f, 1.0f}};
  kpCapsule capsule = {{0.0f, 0.0f}, {2.0f, 0.0f}, 0.5f};
  kpAABB c = kpComputeCapsuleBounds(capsule, quarter);
  ExpectVec(c.lowerBound, 0.5f, 0.5f);
  ExpectVec(c.upperBound, 1.5f, 3.5f);

  kpPolygon box = kpMakeRoundedBox(1.0f, 2.0f, 0.25f);
  kpAABB p = kpComputePolygonBounds(box, quarter);
  // The rotated box spans x from -1 to 3 and y from 0 to 2. The 0.25 rounding widens it on every
  // side.
  ExpectVec(p.lowerBound, -1.25f, -0.25f);
  ExpectVec(p.upperBound, 3.25f, 2.25f);

  kpSegment segment = {{-1.0f, 3.0f}, {2.0f, -4.0f}};
  kpAABB s = kpComputeSegmentBounds(segment, kpTransform_identity);
  ExpectVec(s.lowerBound, -1.0f, -4.0f);
  ExpectVec(s.upperBound, 2.0f, 3.0f);

  // Fat boxes: segments and chain segments grow by the margin in single
  // precision; chain ghosts play no part; unknown types give the zero box.
  kpShapeGeometry g = {};
  g.segment = segment;
  kpAABB fs = kpComputeFatGeometryAABB(kpSegmentShape, g, kpTransform_identity, 0.5f);
  ExpectVec(fs.lowerBound, -1.5f, -4.5f);
  ExpectVec(fs.upperBound, 2.5f, 3.5f);
  // The ghost points at (-100, 100) and (100, -100) would stretch the box far out if they were
  // counted.
  g.chainSegment = {{-100.0f, 100.0f}, segment, {100.0f, -100.0f}, 7};
  kpAABB fc = kpComputeFatGeometryAABB(kpChainSegmentShape, g, kpTransform_identity, 0.5f);
  ExpectVec(fc.lowerBound, -1.5f, -4.5f);
  ExpectVec(fc.upperBound, 2.5f, 3.5f);
  g.capsule = capsule;
  kpAABB fcap = kpComputeFatGeometryAABB(kpCapsuleShape, g, quarter, 0.25f);
  ExpectVec(fcap.lowerBound, 0.25f, 0.25f);
  ExpectVec(fcap.upperBound, 1.75f, 3.75f);
  g.polygon = box;
  kpAABB fp = kpComputeFatGeometryAABB(kpPolygonShape, g, kpTransform_identity, 0.25f);
  // Half-width 1 less radius 0.25 less margin 0.25 gives -1.5. Half-height 2 less the same gives
  // -2.5.
  ExpectVec(fp.lowerBound, -1.5f, -2.5f);
  // Both -1 and 5 fall outside the shape types handled here.
  for (int type : {-1, 5}) {
    kpAABB zero = kpComputeFatGeometryAABB(type, g, quarter, 1.0f);
    ExpectVec(zero.lowerBound, 0.0f, 0.0f);
    ExpectVec(zero.upperBound, 0.0f, 0.0f);
  }
}

TEST(ShapeBounds, SegmentUpperBoundHasNoNegativeZero) {
  // Transforming x = -0 with a positive y by a -0 offset keeps the -0.
  kpSegment segment = {{-0.0f, 1.0f}, {-0.0f, 2.0f}};
  kpAABB box = kpComputeSegmentBounds(segment, {{-0.0f, -0.0f}, kpRot_identity});
  // -0 plus -0 stays -0, yet the upper bound must come out +0. The lower bound keeps the sign.
  EXPECT_FALSE(std::signbit(box.upperBound.x));
  EXPECT_TRUE(std::signbit(box.lowerBound.x));
}

TEST(PointTests, InsideOutsideAndOnTheBoundary) {
  kpCircle circle = {{1.0f, 0.0f}, 1.0f};
  // The boundary point counts as inside: its distance of exactly 1 equals the radius.
  EXPECT_TRUE(kpPointInCircle(circle, {2.0f, 0.0f}));
  EXPECT_FALSE(kpPointInCircle(circle, {2.01f, 0.0f}));

  kpCapsule capsule = {{0.0f, 0.0f}, {2.0f, 0.0f}, 0.5f};
  EXPECT_TRUE(kpPointInCapsule(capsule, {1.0f, 0.5f}));
  // (2.4, 0.2) is about 0.447 from the end (2, 0), inside the 0.5 radius. (2.45, 0.3) is about
  // 0.541 away, outside it.
  EXPECT_TRUE(kpPointInCapsule(capsule, {2.4f, 0.2f}));
  EXPECT_FALSE(kpPointInCapsule(capsule, {2.45f, 0.3f}));
  kpCapsule dot = {{1.0f, 1.0f}, {1.0f, 1.0f}, 0.5f};
  // A zero-length capsule acts as a disc: (1.3, 1.3) is about 0.424 from the centre and (1.4, 1.4)
  // about 0.566.
  EXPECT_TRUE(kpPointInCapsule(dot, {1.3f, 1.3f}));
  EXPECT_FALSE(kpPointInCapsule(dot, {1.4f, 1.4f}));

  kpPolygon box = kpMakeBox(1.0f, 1.0f);
  EXPECT_TRUE(kpPointInPolygon(box, {0.9f, -0.9f}));
  EXPECT_FALSE(kpPointInPolygon(box, {1.05f, 0.0f}));
  // Outside the core but closer than the rounding radius.
  kpPolygon rounded = kpMakeRoundedBox(1.0f, 1.0f, 0.1f);
  EXPECT_TRUE(kpPointInPolygon(rounded, {1.05f, 0.0f}));
  // This point is about 0.113 from the corner (1, 1), more than the 0.1 rounding.
  EXPECT_FALSE(kpPointInPolygon(rounded, {1.08f, 1.08f}));
}

TEST(Validity, RaysAndShapes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct RayCase {
    kpRayCastInput ray;
    bool valid;
  };
  const RayCase rays[] = {
      {{{0, 0}, {1, 0}, 1.0f}, true},       {{{0, 0}, {1, 0}, 0.0f}, true},     {{{0, 0}, {1, 0}, -0.5f}, false},
      {{{0, 0}, {1, 0}, 100000.0f}, false}, {{{0, 0}, {1, 0}, 99999.0f}, true}, {{{nan, 0}, {1, 0}, 1.0f}, false},
      {{{0, 0}, {0, inf}, 1.0f}, false},    {{{0, 0}, {1, 0}, nan}, false},
  };
  // A maxFraction of zero is accepted and a negative one is not. The upper limit falls between
  // 99999 and 100000.
  for (const RayCase& c : rays) EXPECT_EQ(kpIsValidRay(c.ray), c.valid) << c.ray.maxFraction;

  // A radius of zero is allowed, and only a negative one is rejected.
  EXPECT_TRUE(kpIsValidCircle({{0, 0}, 0.0f}));
  EXPECT_FALSE(kpIsValidCircle({{0, 0}, -0.1f}));
  EXPECT_FALSE(kpIsValidCapsule({{0, 0}, {nan, 0}, 1.0f}));
  EXPECT_FALSE(kpIsValidSegment({{0, inf}, {0, 0}}));
  EXPECT_FALSE(kpIsValidChainSegment({{0, 0}, {{0, 0}, {1, 0}}, {nan, 0}, 0}));
  EXPECT_TRUE(kpIsValidChainSegment({{0, 0}, {{0, 0}, {1, 0}}, {2, 0}, 0}));

  kpPolygon p = kpMakeBox(1.0f, 1.0f);
  EXPECT_TRUE(kpIsValidPolygon(p));
  p.vertices[5] = {nan, nan};  // beyond count: not looked at
  EXPECT_TRUE(kpIsValidPolygon(p));
  kpPolygon bad = p;
  // Nine is more than the eight slots the tail loop at the top of the file walks.
  bad.count = 9;
  EXPECT_FALSE(kpIsValidPolygon(bad));
  bad = p;
  bad.count = 0;
  EXPECT_FALSE(kpIsValidPolygon(bad));
  bad = p;
  bad.radius = -1.0f;
  EXPECT_FALSE(kpIsValidPolygon(bad));
  bad = p;
  bad.normals[3] = {inf, 0};
  EXPECT_FALSE(kpIsValidPolygon(bad));
  bad = p;
  bad.centroid = {nan, 0};
  EXPECT_FALSE(kpIsValidPolygon(bad));
}

}  // namespace
