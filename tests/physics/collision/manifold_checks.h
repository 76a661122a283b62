// Comparisons of contact manifolds shared by the manifold tests.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "physics/kp.h"

namespace manifold_checks {

inline uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// Restores the length scale when a test that changes it ends, even on failure.
struct LengthUnitsScope {
  float saved = kpGetLengthUnitsPerMeter();
  explicit LengthUnitsScope(float lengthUnits) { kpSetLengthUnitsPerMeter(lengthUnits); }
  ~LengthUnitsScope() { kpSetLengthUnitsPerMeter(saved); }
};

// Every field, bit for bit (zero signs included); unused points included.
inline ::testing::AssertionResult SameBits(const kpLocalManifold& a, const kpLocalManifold& b) {
  auto vecEq = [](kpVec2 u, kpVec2 v) { return Bits(u.x) == Bits(v.x) && Bits(u.y) == Bits(v.y); };
  if (a.pointCount != b.pointCount) {
    return ::testing::AssertionFailure() << "point count " << a.pointCount << " vs " << b.pointCount;
  }
  if (!vecEq(a.normal, b.normal)) {
    return ::testing::AssertionFailure() << "normal (" << a.normal.x << ", " << a.normal.y << ") vs (" << b.normal.x
                                         << ", " << b.normal.y << ")";
  }
  for (int i = 0; i < 2; ++i) {
    const kpLocalManifoldPoint& p = a.points[i];
    const kpLocalManifoldPoint& q = b.points[i];
    if (!vecEq(p.anchor, q.anchor) || Bits(p.separation) != Bits(q.separation) || p.id != q.id) {
      return ::testing::AssertionFailure()
             << "point " << i << ": (" << p.anchor.x << ", " << p.anchor.y << ") " << p.separation << " id " << p.id
             << " vs (" << q.anchor.x << ", " << q.anchor.y << ") " << q.separation << " id " << q.id;
    }
  }
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult IsEmpty(const kpLocalManifold& m) { return SameBits(m, kpLocalManifold{}); }

struct ExpectedPoint {
  float anchorX, anchorY, separation;
  uint16_t id;
};

// Normal, anchors and separations within tol; ids and count exact. A
// one-point manifold must leave its second point all zero.
inline void ExpectManifold(const kpLocalManifold& m, kpVec2 normal, std::initializer_list<ExpectedPoint> points,
                           float tol) {
  ASSERT_EQ(m.pointCount, static_cast<int>(points.size()));
  EXPECT_NEAR(m.normal.x, normal.x, tol);
  EXPECT_NEAR(m.normal.y, normal.y, tol);
  int i = 0;
  for (const ExpectedPoint& e : points) {
    EXPECT_NEAR(m.points[i].anchor.x, e.anchorX, tol) << "point " << i;
    EXPECT_NEAR(m.points[i].anchor.y, e.anchorY, tol) << "point " << i;
    EXPECT_NEAR(m.points[i].separation, e.separation, tol) << "point " << i;
    EXPECT_EQ(m.points[i].id, e.id) << "point " << i;
    ++i;
  }
  if (m.pointCount == 1) {
    kpLocalManifold second = {};
    second.points[0] = m.points[1];
    EXPECT_TRUE(IsEmpty(second)) << "unused second point";
  }
}

// The capsule polygon exactly as documented: the wrappers must give the bits
// of the polygon functions on this record.
inline kpPolygon DocumentedCapsulePolygon(kpVec2 c1, kpVec2 c2, float radius) {
  kpPolygon p = {};
  p.count = 2;
  p.vertices[0] = c1;
  p.vertices[1] = c2;
  p.centroid = {c1.x * 0.5f + c2.x * 0.5f, c1.y * 0.5f + c2.y * 0.5f};
  p.radius = radius;
  kpVec2 a = kpNormalize({c2.x - c1.x, c2.y - c1.y});
  p.normals[0] = {a.y, -a.x};
  p.normals[1] = {-a.y, a.x};
  return p;
}

inline kpTransform MakeTransform(float x, float y, float radians) {
  kpTransform xf;
  xf.p = {x, y};
  xf.q = kpMakeRot(radians);
  return xf;
}

}  // namespace manifold_checks
