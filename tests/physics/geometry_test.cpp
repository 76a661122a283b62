/*
 * Tests the polygon builders: boxes, offset and rounded boxes, and polygons made from hulls.
 * SameBits compares whole kpPolygon objects byte for byte, so two builders that should agree must
 * also match in the unused vertex and normal slots past count. Expected values are traced by hand
 * from half-widths, offsets and quarter turns.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "physics/kp.h"

namespace {

void ExpectVec(kpVec2 actual, float x, float y) {
  EXPECT_FLOAT_EQ(actual.x, x);
  EXPECT_FLOAT_EQ(actual.y, y);
}

// memcmp over the whole struct also compares the slots past count and any padding, so a builder
// that leaves those bytes unset would fail even when its used fields match.
bool SameBits(const kpPolygon& a, const kpPolygon& b) { return std::memcmp(&a, &b, sizeof(kpPolygon)) == 0; }

// Half-widths (1, 2) give corners at (±1, ±2), counter-clockwise from the bottom-left. Normal i
// belongs to the edge from vertex i to vertex i+1, so the bottom edge gets (0, -1). Slots 4 to 7
// must be zero.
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

// With the identity rotation, vertex 0 is (-1, -2) + (3, 4) = (2, 2), which matches transforming
// the plain box.
TEST(PolygonBuilders, OffsetBoxWithoutRotationIsTheBoxMoved) {
  kpPolygon moved = kpMakeOffsetBox(1.0f, 2.0f, {3.0f, 4.0f}, kpRot_identity);
  kpPolygon expected = kpTransformPolygon({{3.0f, 4.0f}, kpRot_identity}, kpMakeBox(1.0f, 2.0f));
  EXPECT_TRUE(SameBits(moved, expected));
  ExpectVec(moved.centroid, 3.0f, 4.0f);
  ExpectVec(moved.vertices[0], 2.0f, 2.0f);

  // A quarter turn maps the first normal (0, -1) to (1, 0).
  kpPolygon turned = kpMakeOffsetRoundedBox(1.0f, 2.0f, {0, 0}, {0.0f, 1.0f}, 0.1f);
  ExpectVec(turned.normals[0], 1.0f, 0.0f);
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
  EXPECT_EQ(expected.radius, 0.0f);
  ExpectVec(expected.vertices[2], 0.5f, 0.5f);
}

// The triangle (0,0), (3,0), (0,3) has its area centroid at (1, 1). Each normal must be unit
// length, perpendicular to its edge, and face away from the centroid.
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
    EXPECT_NEAR(p.normals[i].x * e.x + p.normals[i].y * e.y, 0.0f, 1e-6f);
    EXPECT_NEAR(std::sqrt(p.normals[i].x * p.normals[i].x + p.normals[i].y * p.normals[i].y), 1.0f, 1e-6f);
    // Outward: the centroid lies behind every edge.
    kpVec2 c = {p.centroid.x - p.vertices[i].x, p.centroid.y - p.vertices[i].y};
    EXPECT_LT(p.normals[i].x * c.x + p.normals[i].y * c.y, 0.0f);
  }

  // The quarter turn plus offset (1, 1) maps centroid (1, 1) through (-1, 1) to (0, 2), and hull
  // vertex (3, 0) through (0, 3) to (1, 4). This builder takes no radius, so the radius is 0.
  kpPolygon offset = kpMakeOffsetPolygon(hull, {1, 1}, {0, 1});
  ExpectVec(offset.centroid, 0.0f, 2.0f);
  ExpectVec(offset.vertices[1], 1.0f, 4.0f);
  EXPECT_EQ(offset.radius, 0.0f);
}

}  // namespace
