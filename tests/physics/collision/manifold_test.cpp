#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "tests/physics/collision/manifold_checks.h"
#include "physics/kp.h"

namespace {

using manifold_checks::Bits;
using manifold_checks::DocumentedCapsulePolygon;
using manifold_checks::ExpectManifold;
using manifold_checks::IsEmpty;
using manifold_checks::LengthUnitsScope;
using manifold_checks::MakeTransform;
using manifold_checks::SameBits;

constexpr float kExact = 0.0f;
constexpr float kNear = 2e-6f;
constexpr float kRoot2 = 0.70710677f;

kpTransform At(float x, float y) { return {{x, y}, kpRot_identity}; }

// A sweep of placements, rotations included, that gives touching,
// overlapping, speculative and separated pairs.
std::vector<kpTransform> PlacementSweep() {
  std::vector<kpTransform> out;
  for (int ix = -6; ix <= 6; ++ix) {
    for (int iy = -6; iy <= 6; ++iy) {
      for (int ia = 0; ia < 5; ++ia) {
        out.push_back(MakeTransform(0.23f * static_cast<float>(ix), 0.19f * static_cast<float>(iy),
                                    0.7f * static_cast<float>(ia)));
      }
    }
  }
  return out;
}

bool AllFinite(const kpLocalManifold& m) {
  bool finite = std::isfinite(m.normal.x) && std::isfinite(m.normal.y);
  for (const kpLocalManifoldPoint& p : m.points) {
    finite = finite && std::isfinite(p.anchor.x) && std::isfinite(p.anchor.y) && std::isfinite(p.separation);
  }
  return finite;
}

TEST(CircleManifold, ProducesPointsWithinSpeculativeDistanceOnly) {
  kpCircle unit = {{0.0f, 0.0f}, 1.0f};

  kpLocalManifold near = kpCollideCircles(unit, unit, At(2.01f, 0.0f));
  ASSERT_EQ(near.pointCount, 1);
  EXPECT_EQ(Bits(near.normal.x), Bits(1.0f));
  EXPECT_EQ(Bits(near.normal.y), Bits(0.0f));
  EXPECT_EQ(Bits(near.points[0].anchor.x), 0x3F80A3D7u);
  EXPECT_EQ(Bits(near.points[0].anchor.y), Bits(0.0f));
  EXPECT_EQ(Bits(near.points[0].separation), 0x3C23D700u);
  EXPECT_EQ(near.points[0].id, 0);

  EXPECT_TRUE(IsEmpty(kpCollideCircles(unit, unit, At(2.03f, 0.0f))));

  // B is placed by the relative transform: its centre (0.5, 0) turned by pi
  // lands at (3, 0), touching A at (2, 0).
  kpCircle a = {{1.0f, 0.0f}, 1.0f};
  kpCircle b = {{0.5f, 0.0f}, 1.0f};
  ExpectManifold(kpCollideCircles(a, b, MakeTransform(3.5f, 0.0f, kpPi)), {1.0f, 0.0f}, {{2.0f, 0.0f, 0.0f, 0}}, kNear);
}

TEST(CircleManifold, CoincidentCentresGiveZeroNormal) {
  kpCircle a = {{3.0f, 4.0f}, 0.5f};
  kpCircle b = {{3.0f, 4.0f}, 0.25f};
  ExpectManifold(kpCollideCircles(a, b, kpTransform_identity), {0.0f, 0.0f}, {{3.0f, 4.0f, -0.75f, 0}}, kExact);
  EXPECT_EQ(Bits(kpCollideCircles(a, b, kpTransform_identity).normal.x), Bits(0.0f));
}

struct CapsuleCase {
  const char* name;
  kpCapsule a, b;
  kpTransform xf;
  kpVec2 normal;
  std::vector<manifold_checks::ExpectedPoint> points;
  float tol;
};

TEST(CapsuleManifold, ClipsOverlappingSpansAndFallsBackToClosestPoints) {
  const CapsuleCase cases[] = {
      // Sides tie, so A is the reference.
      {"parallel",
       {{0, 0}, {2, 0}, 0.5f},
       {{0, 1}, {2, 1}, 0.5f},
       kpTransform_identity,
       {0, 1},
       {{0, 0.5f, 0, 0}, {2, 0.5f, 0, 1}},
       kExact},
      // Anchors are relative to A's origin, not to A's first centre.
      {"offset A",
       {{5, 3}, {7, 3}, 0.5f},
       {{5, 4}, {7, 4}, 0.5f},
       kpTransform_identity,
       {0, 1},
       {{5, 3.5f, 0, 0}, {7, 3.5f, 0, 1}},
       kExact},
      // A tilts away from B, so B's side separates best and is the reference.
      {"B reference",
       {{0, 0}, {2, -0.2f}, 0.5f},
       {{0, 1}, {2, 1}, 0.5f},
       kpTransform_identity,
       {0, 1},
       {{0, 0.5f, 0, 0}, {2, 0.4f, 0.2f, 0x0100}},
       kNear},
      // B lies beyond A's end: one point from A's far end to B's near end.
      {"end to end",
       {{0, 0}, {1, 0}, 0.05f},
       {{1.1f, 0}, {2, 0}, 0.05f},
       kpTransform_identity,
       {1, 0},
       {{1.05f, 0, 0, 0x0100}},
       kNear},
      // B given in its own frame: turned upright, its first end rests on A's middle.
      {"standing on A",
       {{-1, 0}, {1, 0}, 0.25f},
       {{-1, 0}, {1, 0}, 0.25f},
       MakeTransform(0.0f, 1.25f, 0.5f * kpPi),
       {0, 1},
       {{0, 0.125f, -0.25f, 0x0100}},
       kNear},
  };
  for (const CapsuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    kpLocalManifold m = kpCollideCapsules(c.a, c.b, c.xf);
    ASSERT_EQ(m.pointCount, static_cast<int>(c.points.size()));
    for (size_t i = 0; i < c.points.size(); ++i) {
      EXPECT_NEAR(m.points[i].anchor.x, c.points[i].anchorX, c.tol);
      EXPECT_NEAR(m.points[i].anchor.y, c.points[i].anchorY, c.tol);
      EXPECT_NEAR(m.points[i].separation, c.points[i].separation, c.tol);
      EXPECT_EQ(m.points[i].id, c.points[i].id);
    }
    EXPECT_NEAR(m.normal.x, c.normal.x, c.tol);
    EXPECT_NEAR(m.normal.y, c.normal.y, c.tol);
  }

  // The end-to-end case pinned bit for bit.
  kpLocalManifold m = kpCollideCapsules({{0, 0}, {1, 0}, 0.05f}, {{1.1f, 0}, {2, 0}, 0.05f}, kpTransform_identity);
  EXPECT_EQ(Bits(m.normal.x), Bits(1.0f));
  EXPECT_EQ(Bits(m.points[0].anchor.x), 0x3F866666u);
  EXPECT_EQ(Bits(m.points[0].separation), 0x32C00000u);
}

TEST(SegmentManifold, EqualsZeroRadiusCapsuleBitForBit) {
  kpSegment segment = {{-0.5f, 0.1f}, {0.7f, -0.2f}};
  kpCapsule core = {segment.point1, segment.point2, 0.0f};
  kpCircle circle = {{0.1f, -0.05f}, 0.3f};
  kpCapsule capsule = {{-0.4f, 0.0f}, {0.3f, 0.2f}, 0.15f};
  int touching = 0;
  for (const kpTransform& xf : PlacementSweep()) {
    kpLocalManifold withCircle = kpCollideSegmentAndCircle(segment, circle, xf);
    ASSERT_TRUE(SameBits(withCircle, kpCollideCapsuleAndCircle(core, circle, xf)));
    kpLocalManifold withCapsule = kpCollideSegmentAndCapsule(segment, capsule, xf);
    ASSERT_TRUE(SameBits(withCapsule, kpCollideCapsules(core, capsule, xf)));
    touching += withCircle.pointCount + withCapsule.pointCount;
  }
  EXPECT_GT(touching, 100);
}

TEST(SegmentManifold, ZeroLengthSegmentGivesFiniteClosestPointManifold) {
  kpSegment dot = {{1.0f, 1.0f}, {1.0f, 1.0f}};

  // Against a circle: the segment's one point is the closest.
  kpLocalManifold m = kpCollideSegmentAndCircle(dot, {{0.0f, 0.0f}, 0.5f}, At(1.0f, 1.3f));
  ExpectManifold(m, {0.0f, 1.0f}, {{1.0f, 0.9f, -0.2f, 0}}, kNear);

  // Against a capsule below it, the closest point inside B's span; then one
  // above it, the closest point at B's end.
  kpCapsule flat = {{0.0f, 0.5f}, {2.0f, 0.5f}, 0.5f};
  ExpectManifold(kpCollideSegmentAndCapsule(dot, flat, At(0.0f, 0.0f)), {0.0f, -1.0f}, {{1.0f, 1.0f, 0.0f, 1}}, kNear);
  kpCapsule beyond = {{1.0f, 0.5f}, {3.0f, 0.5f}, 1.2f};
  float d = std::sqrt(1.25f);
  ExpectManifold(kpCollideSegmentAndCapsule(dot, beyond, At(1.0f, 1.0f)), {1.0f / d, 0.5f / d},
                 {{1.0f + 0.5f * (d - 1.2f) / d, 1.0f + 0.25f * (d - 1.2f) / d, d - 1.2f, 0}}, 1e-5f);

  // Every placement stays finite, a zero-length B included.
  kpCapsule pointB = {{0.5f, 1.0f}, {0.5f, 1.0f}, 0.3f};
  for (const kpTransform& xf : PlacementSweep()) {
    ASSERT_TRUE(AllFinite(kpCollideSegmentAndCircle(dot, {{0.0f, 0.0f}, 0.5f}, xf)));
    ASSERT_TRUE(AllFinite(kpCollideSegmentAndCapsule(dot, flat, xf)));
    ASSERT_TRUE(AllFinite(kpCollideCapsules(flat, pointB, xf)));
  }
}

struct RegionCase {
  const char* name;
  kpVec2 centre;
  float circleRadius;
  kpVec2 normal;
  float anchorX, anchorY, separation;
  int pointCount;
};

TEST(PolygonAndCircleManifold, ChoosesFaceOrVertexRegion) {
  const kpPolygon square = kpMakeSquare(0.5f);
  const float s = 0.01f * kRoot2;  // a corner offset of (0.01, 0.01) has length 0.01414
  const RegionCase cases[] = {
      // Exactly at the corner the face separation is 0, not above FLT_EPSILON,
      // so the first of the tied faces is used.
      {"at corner", {0.5f, 0.5f}, 0.1f, {1, 0}, 0.45f, 0.5f, -0.1f, 1},
      {"past corner",
       {0.51f, 0.51f},
       0.1f,
       {kRoot2, kRoot2},
       0.5f + 0.5f * (0.01f - 0.1f * kRoot2),
       0.5f + 0.5f * (0.01f - 0.1f * kRoot2),
       2.0f * s - 0.1f,
       1},
      {"inside", {0.3f, 0.45f}, 0.1f, {0, 1}, 0.3f, 0.425f, -0.15f, 1},
      // The face is within reach, the corner is not.
      {"far corner", {0.6f, 0.6f}, 0.1f, {0, 0}, 0, 0, 0, 0},
  };
  for (const RegionCase& c : cases) {
    SCOPED_TRACE(c.name);
    kpLocalManifold m = kpCollidePolygonAndCircle(square, {c.centre, c.circleRadius}, kpTransform_identity);
    if (c.pointCount == 0) {
      EXPECT_TRUE(IsEmpty(m));
      continue;
    }
    ExpectManifold(m, c.normal, {{c.anchorX, c.anchorY, c.separation, 0}}, 1e-6f);
  }

  // A rounded face: the anchor sits midway between the rounded surface and the circle.
  kpPolygon rounded = kpMakeRoundedBox(0.5f, 0.5f, 0.2f);
  ExpectManifold(kpCollidePolygonAndCircle(rounded, {{0.0f, 0.0f}, 0.05f}, At(0.0f, 0.76f)), {0, 1},
                 {{0.0f, 0.705f, 0.01f, 0}}, 1e-6f);
}

struct PolygonCase {
  const char* name;
  kpPolygon a, b;
  kpTransform xf;
  kpVec2 normal;
  std::vector<manifold_checks::ExpectedPoint> points;
  float tol;
};

kpPolygon Diamond() {
  kpPolygon d = {};
  d.count = 4;
  d.vertices[0] = {0, -1};
  d.vertices[1] = {1, 0};
  d.vertices[2] = {0, 1};
  d.vertices[3] = {-1, 0};
  d.normals[0] = {kRoot2, -kRoot2};
  d.normals[1] = {kRoot2, kRoot2};
  d.normals[2] = {-kRoot2, kRoot2};
  d.normals[3] = {-kRoot2, -kRoot2};
  return d;
}

TEST(PolygonManifold, ClipsReferenceFacesAndFindsCornerPairs) {
  const kpPolygon q = kpMakeSquare(0.5f);
  const kpPolygon roundQ = kpMakeRoundedBox(0.5f, 0.5f, 0.1f);
  const PolygonCase cases[] = {
      {"stacked", q, q, At(0, 1), {0, 1}, {{0.5f, 0.5f, 0, 0x0201}, {-0.5f, 0.5f, 0, 0x0300}}, kExact},
      {"hovering", q, q, At(0, 1.01f), {0, 1}, {{0.5f, 0.505f, 0.01f, 0x0201}, {-0.5f, 0.505f, 0.01f, 0x0300}}, kNear},
      {"beyond reach", q, q, At(0, 1.03f), {0, 0}, {}, kExact},
      {"corner to corner",
       q,
       q,
       At(1.01f, 1.01f),
       {kRoot2, kRoot2},
       {{0.505f, 0.505f, 0.01f * 1.4142135f, 0x0200}},
       kNear},
      // Both rounded: the anchors lie on the shared rounded surface at y = 0.6.
      {"rounded", roundQ, roundQ, At(0, 1.2f), {0, 1}, {{0.5f, 0.6f, 0, 0x0201}, {-0.5f, 0.6f, 0, 0x0300}}, kNear},
      // A's top vertex under B's flat bottom: B holds the reference face, the
      // normal still points from A to B and each id keeps A's vertex high.
      {"flipped",
       Diamond(),
       kpMakeBox(2.0f, 0.5f),
       At(0, 1.5f),
       {0, 1},
       {{1.0f, 0.5f, 1.0f, 0x0101}, {0.0f, 1.0f, 0.0f, 0x0200}},
       kExact},
  };
  for (const PolygonCase& c : cases) {
    SCOPED_TRACE(c.name);
    kpLocalManifold m = kpCollidePolygons(c.a, c.b, c.xf);
    if (c.points.empty()) {
      EXPECT_TRUE(IsEmpty(m));
      continue;
    }
    ASSERT_EQ(m.pointCount, static_cast<int>(c.points.size()));
    EXPECT_NEAR(m.normal.x, c.normal.x, c.tol);
    EXPECT_NEAR(m.normal.y, c.normal.y, c.tol);
    for (size_t i = 0; i < c.points.size(); ++i) {
      EXPECT_NEAR(m.points[i].anchor.x, c.points[i].anchorX, c.tol) << i;
      EXPECT_NEAR(m.points[i].anchor.y, c.points[i].anchorY, c.tol) << i;
      EXPECT_NEAR(m.points[i].separation, c.points[i].separation, c.tol) << i;
      EXPECT_EQ(m.points[i].id, c.points[i].id) << i;
    }
  }
}

TEST(PolygonManifold, AnswersDoNotDependOnPolygonOffsetFromBodyOrigin) {
  // The same pair with both shapes moved 3 units along x in A's body: the
  // work relative to A's first vertex keeps the result exact.
  kpPolygon a = kpMakeOffsetBox(0.5f, 0.5f, {3.0f, 0.0f}, kpRot_identity);
  kpPolygon b = kpMakeOffsetBox(0.5f, 0.5f, {3.0f, 0.0f}, kpRot_identity);
  kpLocalManifold m = kpCollidePolygons(a, b, At(0, 1));
  ExpectManifold(m, {0, 1}, {{3.5f, 0.5f, 0, 0x0201}, {2.5f, 0.5f, 0, 0x0300}}, kExact);
}

TEST(PolygonManifold, CapsuleAndSegmentWrappersEqualTheirCapsulePolygons) {
  const kpPolygon box = kpMakeOffsetBox(0.4f, 0.25f, {0.1f, -0.05f}, kpMakeRot(0.3f));
  const kpCapsule capsules[] = {
      {{-0.3f, 0.1f}, {0.5f, 0.2f}, 0.12f},
      {{0.2f, 0.2f}, {0.2f, 0.2f}, 0.1f},  // zero-length axis: normals (0, -0) and (-0, 0)
  };
  const kpSegment segment = {{-0.6f, -0.1f}, {0.4f, 0.3f}};
  const kpPolygon segmentPolygon = DocumentedCapsulePolygon(segment.point1, segment.point2, 0.0f);
  int touching = 0;
  for (const kpTransform& xf : PlacementSweep()) {
    for (const kpCapsule& c : capsules) {
      kpLocalManifold m = kpCollidePolygonAndCapsule(box, c, xf);
      ASSERT_TRUE(SameBits(m, kpCollidePolygons(box, DocumentedCapsulePolygon(c.center1, c.center2, c.radius), xf)));
      touching += m.pointCount;
    }
    kpLocalManifold m = kpCollideSegmentAndPolygon(segment, box, xf);
    ASSERT_TRUE(SameBits(m, kpCollidePolygons(segmentPolygon, box, xf)));
    touching += m.pointCount;
  }
  EXPECT_GT(touching, 100);
  kpPolygon zeroAxis = DocumentedCapsulePolygon({0.2f, 0.2f}, {0.2f, 0.2f}, 0.1f);
  EXPECT_EQ(Bits(zeroAxis.normals[0].y), 0x80000000u);
  EXPECT_EQ(Bits(zeroAxis.normals[1].x), 0x80000000u);
}

TEST(PolygonManifold, CapsuleAgainstBoxAgreesWithCapsulePairWhereBothClip) {
  // A box face and a capsule side of the same line give the same two contact
  // points, whichever function builds them.
  kpPolygon box = kpMakeBox(1.0f, 0.5f);
  kpCapsule flatBox = {{-1.0f, 0.25f}, {1.0f, 0.25f}, 0.25f};
  kpCapsule capsule = {{-0.5f, 0.0f}, {0.5f, 0.0f}, 0.2f};
  kpTransform xf = At(0.0f, 0.69f);
  kpLocalManifold viaPolygon = kpCollidePolygonAndCapsule(box, capsule, xf);
  kpLocalManifold viaCapsules = kpCollideCapsules(flatBox, capsule, xf);
  ASSERT_EQ(viaPolygon.pointCount, 2);
  ASSERT_EQ(viaCapsules.pointCount, 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(viaPolygon.points[i].separation, -0.01f, 1e-6f);
    EXPECT_NEAR(viaCapsules.points[i].separation, -0.01f, 1e-6f);
    EXPECT_NEAR(viaPolygon.points[i].anchor.y, viaCapsules.points[i].anchor.y, 1e-6f);
  }
  EXPECT_NEAR(viaPolygon.points[0].anchor.x, 0.5f, 1e-6f);
  EXPECT_NEAR(viaPolygon.points[1].anchor.x, -0.5f, 1e-6f);
}

struct ReachCase {
  const char* name;
  std::function<kpLocalManifold()> collide;
};

TEST(ContactManifolds, EveryPairScalesSpeculativeDistanceWithLengthUnits) {
  // Each pair is 0.03 apart: beyond reach at 1 unit per meter (0.02), within
  // it at 2 units per meter (0.04).
  const float gap = 0.03f;
  const kpCircle circle = {{0.0f, 0.0f}, 0.5f};
  const kpCapsule capsule = {{-0.5f, 0.0f}, {0.5f, 0.0f}, 0.25f};
  const kpSegment segment = {{-0.5f, 0.0f}, {0.5f, 0.0f}};
  const kpPolygon box = kpMakeBox(0.5f, 0.5f);
  // A floor chain runs right to left so that its solid side faces up.
  const kpChainSegment floor = {{2.0f, 0.0f}, {{1.0f, 0.0f}, {-1.0f, 0.0f}}, {-2.0f, 0.0f}, 0};
  const ReachCase cases[] = {
      {"circles", [&] { return kpCollideCircles(circle, circle, At(0, 1.0f + gap)); }},
      {"capsule-circle", [&] { return kpCollideCapsuleAndCircle(capsule, circle, At(0, 0.75f + gap)); }},
      {"segment-circle", [&] { return kpCollideSegmentAndCircle(segment, circle, At(0, 0.5f + gap)); }},
      {"polygon-circle", [&] { return kpCollidePolygonAndCircle(box, circle, At(0, 1.0f + gap)); }},
      {"capsules", [&] { return kpCollideCapsules(capsule, capsule, At(0, 0.5f + gap)); }},
      {"segment-capsule", [&] { return kpCollideSegmentAndCapsule(segment, capsule, At(0, 0.25f + gap)); }},
      {"polygons", [&] { return kpCollidePolygons(box, box, At(0, 1.0f + gap)); }},
      {"polygon-capsule", [&] { return kpCollidePolygonAndCapsule(box, capsule, At(0, 0.75f + gap)); }},
      {"segment-polygon", [&] { return kpCollideSegmentAndPolygon(segment, box, At(0, 0.5f + gap)); }},
      {"chain-circle", [&] { return kpCollideChainSegmentAndCircle(floor, circle, At(0, 0.5f + gap)); }},
      {"chain-polygon",
       [&] {
         kpSimplexCache cache = {};
         return kpCollideChainSegmentAndPolygon(floor, box, At(0, 0.5f + gap), &cache);
       }},
      {"chain-capsule",
       [&] {
         kpSimplexCache cache = {};
         return kpCollideChainSegmentAndCapsule(floor, capsule, At(0, 0.25f + gap), &cache);
       }},
  };
  for (const ReachCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(IsEmpty(c.collide()));
    LengthUnitsScope scale(2.0f);
    kpLocalManifold m = c.collide();
    ASSERT_GE(m.pointCount, 1);
    for (int i = 0; i < m.pointCount; ++i) {
      EXPECT_NEAR(m.points[i].separation, gap, 1e-6f);
    }
    EXPECT_NEAR(m.normal.y, 1.0f, 1e-6f);
  }
}

}  // namespace
