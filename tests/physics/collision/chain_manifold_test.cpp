#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/physics/collision/manifold_checks.h"
#include "physics/kp.h"

namespace {

using manifold_checks::Bits;
using manifold_checks::DocumentedCapsulePolygon;
using manifold_checks::ExpectManifold;
using manifold_checks::IsEmpty;
using manifold_checks::MakeTransform;
using manifold_checks::SameBits;

kpTransform At(float x, float y) { return {{x, y}, kpRot_identity}; }

// A floor segment from (1, 0) to (-1, 0): running right to left puts its
// solid side below and its normal up.
kpChainSegment Floor(kpVec2 ghost1, kpVec2 ghost2) { return {ghost1, {{1.0f, 0.0f}, {-1.0f, 0.0f}}, ghost2, 0}; }

const kpChainSegment kStraightFloor = Floor({2.0f, 0.0f}, {-2.0f, 0.0f});

struct CircleCase {
  const char* name;
  kpChainSegment segment;
  kpVec2 centre;
  float radius;
  int pointCount;
  kpVec2 normal;
  float anchorX, anchorY, separation;
};

TEST(ChainSegmentAndCircleManifold, CollidesOneSidedAndLeavesEndsToNeighbours) {
  const float r2 = 0.70710677f;
  const CircleCase cases[] = {
      {"above", kStraightFloor, {0.0f, 0.51f}, 0.5f, 1, {0, 1}, 0.0f, 0.005f, 0.01f},
      // The left (solid) side never collides, however deep.
      {"just below", kStraightFloor, {0.0f, -0.01f}, 0.5f, 0, {}, 0, 0, 0},
      {"deep below", kStraightFloor, {0.3f, -0.6f}, 1.0f, 0, {}, 0, 0, 0},
      // Past p1 on a straight chain the previous segment owns the circle...
      {"past p1, straight", kStraightFloor, {1.1f, 0.05f}, 0.1f, 0, {}, 0, 0, 0},
      {"previous segment",
       {{3.0f, 0.0f}, {{2.0f, 0.0f}, {1.0f, 0.0f}}, {-1.0f, 0.0f}, 0},
       {1.1f, 0.05f},
       0.1f,
       1,
       {0, 1},
       1.1f,
       -0.025f,
       -0.05f},
      // ...but on a drop-off the segment rounds its own corner.
      {"past p1, ledge",
       Floor({1.0f, -1.0f}, {-2.0f, 0.0f}),
       {1.05f, 0.05f},
       0.06f,
       1,
       {r2, r2},
       1.0f + 0.5f * (0.05f - 0.06f * r2),
       0.5f * (0.05f - 0.06f * r2),
       0.05f * 1.4142135f - 0.06f},
      {"past p2, straight", kStraightFloor, {-1.05f, 0.05f}, 0.1f, 0, {}, 0, 0, 0},
      {"past p2, ledge",
       Floor({2.0f, 0.0f}, {-1.0f, -1.0f}),
       {-1.05f, 0.05f},
       0.06f,
       1,
       {-r2, r2},
       -1.0f - 0.5f * (0.05f - 0.06f * r2),
       0.5f * (0.05f - 0.06f * r2),
       0.05f * 1.4142135f - 0.06f},
  };
  for (const CircleCase& c : cases) {
    SCOPED_TRACE(c.name);
    kpLocalManifold m = kpCollideChainSegmentAndCircle(c.segment, {{0.0f, 0.0f}, c.radius}, At(c.centre.x, c.centre.y));
    if (c.pointCount == 0) {
      EXPECT_TRUE(IsEmpty(m));
      continue;
    }
    ExpectManifold(m, c.normal, {{c.anchorX, c.anchorY, c.separation, 0}}, 2e-6f);
  }
}

TEST(ClipSegments, IsTheUnflippedPolygonClip) {
  const kpPolygon edgeA = DocumentedCapsulePolygon({-1.0f, 0.0f}, {1.0f, 0.1f}, 0.05f);
  for (const kpTransform& xf : {MakeTransform(0.3f, 0.2f, 3.0f), MakeTransform(-0.8f, 0.15f, 2.9f),
                                MakeTransform(1.5f, 0.1f, 3.3f), MakeTransform(0.0f, 0.4f, 3.14f)}) {
    kpPolygon b =
        DocumentedCapsulePolygon(kpTransformPoint(xf, {-0.5f, 0.0f}), kpTransformPoint(xf, {0.5f, 0.0f}), 0.02f);
    kpLocalManifold viaPolygons = kpClipPolygons(edgeA, b, 1, 0, false);
    kpLocalManifold viaSegments = kpClipSegments(edgeA.vertices[1], edgeA.vertices[0], b.vertices[0], b.vertices[1],
                                                 edgeA.normals[1], 0.05f, 0.02f, 0x0101, 0x0000);
    EXPECT_TRUE(SameBits(viaPolygons, viaSegments));
  }
}

// A box of half size 0.2 turned by -30 degrees whose lowest vertex (1) sits
// just past p1 of the floor, at (1.01, 0.015); its flatter lower edge (0)
// reaches back over the segment.
kpPolygon CornerBox() {
  kpPolygon box = kpMakeBox(0.2f, 0.2f);
  kpTransform xf = MakeTransform(0.0f, 0.0f, -kpPi / 6.0f);
  kpVec2 lowest = kpTransformPoint(xf, box.vertices[1]);
  xf.p = {1.01f - lowest.x, 0.015f - lowest.y};
  return kpTransformPolygon(xf, box);
}

struct PolygonCase {
  const char* name;
  kpChainSegment segment;
  kpVec2 position;
  kpVec2 normal;
  std::vector<manifold_checks::ExpectedPoint> points;
};

TEST(ChainSegmentAndPolygonManifold, RestsFlatOnTheSegmentAndNeverBehindIt) {
  const kpPolygon box = kpMakeBox(0.25f, 0.25f);
  const PolygonCase cases[] = {
      {"resting",
       kStraightFloor,
       {0.0f, 0.245f},
       {0, 1},
       {{0.25f, -0.0025f, -0.005f, 1}, {-0.25f, -0.0025f, -0.005f, 0x0100}}},
      {"hovering", kStraightFloor, {0.0f, 0.26f}, {0, 1}, {{0.25f, 0.005f, 0.01f, 1}, {-0.25f, 0.005f, 0.01f, 0x0100}}},
      {"behind", kStraightFloor, {0.0f, -0.2f}, {0, 0}, {}},
  };
  for (const PolygonCase& c : cases) {
    SCOPED_TRACE(c.name);
    kpSimplexCache cache = {};
    kpLocalManifold m = kpCollideChainSegmentAndPolygon(c.segment, box, At(c.position.x, c.position.y), &cache);
    if (c.points.empty()) {
      EXPECT_TRUE(IsEmpty(m));
      continue;
    }
    ASSERT_EQ(m.pointCount, static_cast<int>(c.points.size()));
    EXPECT_EQ(m.normal.x, c.normal.x);
    EXPECT_EQ(m.normal.y, c.normal.y);
    for (int i = 0; i < m.pointCount; ++i) {
      EXPECT_NEAR(m.points[i].anchor.x, c.points[i].anchorX, 1e-6f) << i;
      EXPECT_NEAR(m.points[i].anchor.y, c.points[i].anchorY, 1e-6f) << i;
      EXPECT_NEAR(m.points[i].separation, c.points[i].separation, 1e-6f) << i;
      EXPECT_EQ(m.points[i].id, c.points[i].id) << i;
    }
  }
}

struct CornerCase {
  const char* name;
  kpChainSegment segment;
  bool faceNormal;  // the box's lower face, else the segment's own normal
  uint16_t nearId;  // the point at the joint (1, 0); 0xFFFF: no contact
};

TEST(ChainSegmentAndPolygonManifold, HandsCornersToTheSegmentTheBoxReallyMeets) {
  // CornerBox's tilted lower face lies 0.018 from the joint at (1, 0).
  const kpPolygon box = CornerBox();
  const kpVec2 faceNormal = {-box.normals[0].x, -box.normals[0].y};
  const kpVec2 joint = {1.0f, 0.0f};
  const float faceGap = -((joint.x - box.vertices[0].x) * faceNormal.x + (joint.y - box.vertices[0].y) * faceNormal.y);
  // Where the lower face crosses x = 1, the end of the floor.
  const kpVec2 v0 = box.vertices[0], v1 = box.vertices[1];
  const float edgeAtEnd = v1.y + (v0.y - v1.y) * (v1.x - 1.0f) / (v1.x - v0.x);
  const CornerCase cases[] = {
      // Past p1 of a valley the normal is snapped to the segment's own and
      // the box's face is clipped to the segment.
      {"valley", Floor({2.0f, 1.0f}, {-2.0f, 0.0f}), false, 1},
      // Past p1 of a gentle ledge the ramp faces the box better: this
      // segment leaves the contact to it...
      {"gentle ledge", Floor({2.0f, -1.0f}, {-2.0f, 0.0f}), false, 0xFFFF},
      {"ramp below the ledge", {{3.0f, -2.0f}, {{2.0f, -1.0f}, {1.0f, 0.0f}}, {-1.0f, 0.0f}, 0}, true, 1},
      // ...while over a sheer drop the floor itself takes the box's face.
      {"sheer ledge", Floor({1.0f, -1.0f}, {-2.0f, 0.0f}), true, 0x0100},
  };
  for (const CornerCase& c : cases) {
    SCOPED_TRACE(c.name);
    kpSimplexCache cache = {};
    kpLocalManifold m = kpCollideChainSegmentAndPolygon(c.segment, box, kpTransform_identity, &cache);
    if (c.nearId == 0xFFFF) {
      EXPECT_TRUE(IsEmpty(m));
      continue;
    }
    ASSERT_EQ(m.pointCount, 2);
    const kpLocalManifoldPoint* near = m.points[0].id == c.nearId ? &m.points[0] : &m.points[1];
    ASSERT_EQ(near->id, c.nearId);
    if (c.faceNormal) {
      EXPECT_NEAR(m.normal.x, faceNormal.x, 1e-6f);
      EXPECT_NEAR(m.normal.y, faceNormal.y, 1e-6f);
      EXPECT_NEAR(near->separation, faceGap, 1e-6f);
      EXPECT_NEAR(near->anchor.x, joint.x + 0.5f * faceGap * faceNormal.x, 1e-6f);
      EXPECT_NEAR(near->anchor.y, joint.y + 0.5f * faceGap * faceNormal.y, 1e-6f);
    } else {
      EXPECT_EQ(Bits(m.normal.x), Bits(0.0f));
      EXPECT_EQ(Bits(m.normal.y), Bits(1.0f));
      EXPECT_NEAR(near->separation, edgeAtEnd, 1e-6f);
      EXPECT_NEAR(near->anchor.x, 1.0f, 1e-6f);
      EXPECT_NEAR(near->anchor.y, 0.5f * edgeAtEnd, 1e-6f);
    }
  }
}

// A rotation far from unit length (as a damaged snapshot can carry) sends a
// polygon vertex to minus infinity below the segment: no polygon face beats
// that separation, and the clip must not reach for face -1.
TEST(ChainSegmentAndPolygonManifold, InfiniteSeparationWithoutAFaceStaysInBounds) {
  kpPolygon box = kpMakeBox(2.0f, 0.25f);
  kpSimplexCache cache = {};
  kpTransform xf = {{0.0f, 0.3f}, {0.1f, 3e38f}};
  kpLocalManifold m = kpCollideChainSegmentAndPolygon(kStraightFloor, box, xf, &cache);
  EXPECT_LE(m.pointCount, 2);
}

TEST(ChainSegmentAndCapsuleManifold, EqualsCapsulePolygonResultAndCache) {
  const kpChainSegment segment = {{2.0f, -0.3f}, {{1.0f, 0.0f}, {-1.0f, 0.1f}}, {-2.0f, 0.4f}, 3};
  const kpCapsule capsules[] = {
      {{-0.4f, 0.0f}, {0.4f, 0.0f}, 0.15f},
      {{0.1f, -0.2f}, {0.3f, 0.25f}, 0.05f},
  };
  for (const kpCapsule& capsule : capsules) {
    kpPolygon polygon = DocumentedCapsulePolygon(capsule.center1, capsule.center2, capsule.radius);
    // Both caches travel along the same path, as a contact's cache does.
    kpSimplexCache capsuleCache = {};
    kpSimplexCache polygonCache = {};
    int touching = 0;
    for (int i = 0; i <= 160; ++i) {
      float t = static_cast<float>(i) / 160.0f;
      kpTransform xf = MakeTransform(1.8f - 3.6f * t, 0.12f + 0.2f * std::sin(9.0f * t), 2.0f * t - 0.5f);
      kpLocalManifold a = kpCollideChainSegmentAndCapsule(segment, capsule, xf, &capsuleCache);
      kpLocalManifold b = kpCollideChainSegmentAndPolygon(segment, polygon, xf, &polygonCache);
      ASSERT_TRUE(SameBits(a, b)) << i;
      ASSERT_EQ(capsuleCache.count, polygonCache.count) << i;
      for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(capsuleCache.indexA[k], polygonCache.indexA[k]) << i;
        ASSERT_EQ(capsuleCache.indexB[k], polygonCache.indexB[k]) << i;
      }
      touching += a.pointCount;
    }
    EXPECT_GT(touching, 20);
  }
}

// A chain with every kind of joint, running right to left so its free side
// is up: collinear at (6, 0), a valley at (4, 0), a ramp top at (2, 0.6),
// a gentle convex bend at (0, 0.6), a bend too slight to count as convex
// either way at (-2, 0.5) and (-4, 0.405), and a valley at (-6, 0.3).
struct TestChain {
  std::vector<kpVec2> points = {{8.0f, 0.0f},  {6.0f, 0.0f},    {4.0f, 0.0f},  {2.0f, 0.6f}, {0.0f, 0.6f},
                                {-2.0f, 0.5f}, {-4.0f, 0.405f}, {-6.0f, 0.3f}, {-8.0f, 1.0f}};

  int SegmentCount() const { return static_cast<int>(points.size()) - 1; }

  // The chain's height at x, for x within its span.
  float HeightAt(float x) const {
    for (size_t k = 0; k + 1 < points.size(); ++k) {
      kpVec2 a = points[k], b = points[k + 1];
      if (x <= a.x && x >= b.x) {
        return a.y + (b.y - a.y) * (a.x - x) / (a.x - b.x);
      }
    }
    return 0.0f;
  }

  kpChainSegment Segment(int k) const {
    int last = static_cast<int>(points.size()) - 1;
    kpVec2 p1 = points[k];
    kpVec2 p2 = points[k + 1];
    kpVec2 ghost1 = k > 0 ? points[k - 1] : kpVec2{p1.x + (p1.x - p2.x), p1.y + (p1.y - p2.y)};
    kpVec2 ghost2 = k + 2 <= last ? points[k + 2] : kpVec2{p2.x + (p2.x - p1.x), p2.y + (p2.y - p1.y)};
    return {ghost1, {p1, p2}, ghost2, 0};
  }
};

struct SlidingShape {
  const char* name;
  kpPolygon polygon;  // a capsule as its two-vertex polygon
  bool isCapsule;
  kpCapsule capsule;
};

// The smallest surface distance between the shape (placed by xf) and the chain.
float ChainDistance(const TestChain& chain, const kpPolygon& shape, kpTransform xf) {
  float best = 1e9f;
  for (int k = 0; k < chain.SegmentCount(); ++k) {
    kpChainSegment s = chain.Segment(k);
    kpVec2 ends[2] = {s.segment.point1, s.segment.point2};
    kpDistanceInput input = {};
    input.proxyA = kpMakeProxy(ends, 2, 0.0f);
    input.proxyB = kpMakeProxy(shape.vertices, shape.count, 0.0f);
    input.transform = xf;
    kpSimplexCache cache = {};
    float d = kpComputeShapeDistance(&input, &cache, nullptr, 0).distance - shape.radius;
    best = std::fmin(best, d);
  }
  return best;
}

// Lowers the shape along y until its distance to the chain is `gap`. The
// search starts from a height where the shape cuts the chain, above which
// the distance only grows.
kpTransform Place(const TestChain& chain, const kpPolygon& shape, float x, float angle, float gap) {
  kpTransform xf = MakeTransform(x, 0.0f, angle);
  float lo = chain.HeightAt(x), hi = lo + 2.0f;
  for (int i = 0; i < 22; ++i) {
    xf.p.y = 0.5f * (lo + hi);
    (ChainDistance(chain, shape, xf) > gap ? hi : lo) = xf.p.y;
  }
  xf.p.y = hi;
  return xf;
}

float AngleOf(kpVec2 v) { return std::atan2(v.y, v.x); }

float WrapAngle(float a) {
  while (a > kpPi) a -= 2.0f * kpPi;
  while (a < -kpPi) a += 2.0f * kpPi;
  return a;
}

TEST(ChainManifold, BoxesAndCapsulesSlideOverEveryJointWithoutSnagging) {
  const TestChain chain;
  const float sinTolerance = 0.01f;
  const SlidingShape shapes[] = {
      {"box", kpMakeBox(0.4f, 0.25f), false, {}},
      {"capsule",
       DocumentedCapsulePolygon({-0.4f, 0.0f}, {0.4f, 0.0f}, 0.15f),
       true,
       {{-0.4f, 0.0f}, {0.4f, 0.0f}, 0.15f}},
  };
  // Hovering (closest features), barely touching and sunk in (separating axes).
  const float gaps[] = {0.01f, 0.0003f, -0.004f};
  const float angles[] = {0.0f, 0.08f, -0.08f};
  // The steps never put a flat face's end exactly over a ridge vertex: at
  // that exact tie both segments leave the contact to the other for a step.
#ifdef KESTU_SANITIZE
  const int positions = 74;
#else
  const int positions = 296;
#endif

  for (const SlidingShape& shape : shapes) {
    for (float angle : angles) {
      for (float gap : gaps) {
        SCOPED_TRACE(::testing::Message() << shape.name << " angle " << angle << " gap " << gap);
        std::vector<kpSimplexCache> caches(static_cast<size_t>(chain.SegmentCount()), kpSimplexCache{});
        for (int i = 0; i < positions; ++i) {
          float x = 7.4137f - 14.8f * static_cast<float>(i) / static_cast<float>(positions);
          kpTransform xf = Place(chain, shape.polygon, x, angle, gap > 0.0f ? gap : 0.0f);
          xf.p.y += gap > 0.0f ? 0.0f : gap;
          int supportPoints = 0;
          for (int k = 0; k < chain.SegmentCount(); ++k) {
            kpChainSegment segment = chain.Segment(k);
            kpLocalManifold m = shape.isCapsule
                                    ? kpCollideChainSegmentAndCapsule(segment, shape.capsule, xf, &caches[k])
                                    : kpCollideChainSegmentAndPolygon(segment, shape.polygon, xf, &caches[k]);
            if (m.pointCount == 0) {
              continue;
            }
            supportPoints += m.pointCount;

            kpVec2 p1 = segment.segment.point1, p2 = segment.segment.point2;
            kpVec2 edge1 = kpNormalize({p2.x - p1.x, p2.y - p1.y});
            kpVec2 normal1 = {edge1.y, -edge1.x};
            if (m.normal.x == normal1.x && m.normal.y == normal1.y) {
              continue;
            }
            // Any other normal leans towards one end, which must be a convex
            // joint, and stays inside the cone between the two segments' normals.
            bool towardsP1 = kpDot(m.normal, edge1) <= 0.0f;
            kpVec2 neighbourEdge = towardsP1 ? kpNormalize({p1.x - segment.ghost1.x, p1.y - segment.ghost1.y})
                                             : kpNormalize({segment.ghost2.x - p2.x, segment.ghost2.y - p2.y});
            float bend = towardsP1 ? kpCross(neighbourEdge, edge1) : kpCross(edge1, neighbourEdge);
            ASSERT_GE(bend, sinTolerance) << "segment " << k << " x " << x << ": normal (" << m.normal.x << ", "
                                          << m.normal.y << ") off a joint that is not convex";
            kpVec2 neighbourNormal = {neighbourEdge.y, -neighbourEdge.x};
            float cone = WrapAngle(AngleOf(neighbourNormal) - AngleOf(normal1));
            float lean = WrapAngle(AngleOf(m.normal) - AngleOf(normal1));
            float lo = std::fmin(0.0f, cone) - sinTolerance - 1e-4f;
            float hi = std::fmax(0.0f, cone) + sinTolerance + 1e-4f;
            ASSERT_TRUE(lean >= lo && lean <= hi) << "segment " << k << " x " << x << ": normal (" << m.normal.x << ", "
                                                  << m.normal.y << ") outside the joint's cone";
          }
          ASSERT_GT(supportPoints, 0) << "no support at x " << x;
        }
      }
    }
  }
}

}  // namespace
