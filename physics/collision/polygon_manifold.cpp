// Manifolds of two convex, possibly rounded polygons, and of capsules and
// segments against polygons through their two-vertex polygon.
#include "physics/collision/polygon_manifold.h"

#include <cfloat>

#include "physics/core/core.h"
#include "physics/manifold.h"

namespace {

float Dot(kpVec2 a, kpVec2 b) { return a.x * b.x + a.y * b.y; }

int NextIndex(int i, int count) { return i + 1 < count ? i + 1 : 0; }

}  // namespace

// Builds the two-vertex polygon of a segment or capsule core. Edge 0 runs center1 -> center2 and
// edge 1 runs back, each with its own normal on opposite sides. For center1 (0,0) and center2
// (2,0), the axis is (1,0), normals[0] is (0,-1) and normals[1] is (0,1). The centroid rounds each
// half before the sum, as MidPoint does.
kpPolygon kpMakeCapsulePolygon(kpVec2 center1, kpVec2 center2, float radius) {
  kpPolygon shape = {};
  shape.vertices[0] = center1;
  shape.vertices[1] = center2;
  shape.centroid = {center1.x * 0.5f + center2.x * 0.5f, center1.y * 0.5f + center2.y * 0.5f};
  float length;
  kpVec2 axis = kpNormalizeWithLength({center2.x - center1.x, center2.y - center1.y}, &length);
  shape.normals[0] = {axis.y, -axis.x};
  shape.normals[1] = {-axis.y, axis.x};
  shape.count = 2;
  shape.radius = radius;
  return shape;
}

// For each edge of poly1, takes poly2's deepest vertex along that edge's normal. It returns the
// largest of these minima and writes that edge to edgeIndex. The first edge wins ties. A poly1
// with no vertices gives -FLT_MAX and index 0.
float kpFindMaxSeparation(const kpPolygon& poly1, const kpPolygon& poly2, int* edgeIndex) {
  int bestIndex = 0;
  float maxSeparation = -FLT_MAX;
  for (int i = 0; i < poly1.count; ++i) {
    kpVec2 n = poly1.normals[i];
    kpVec2 v = poly1.vertices[i];
    float si = FLT_MAX;
    for (int j = 0; j < poly2.count; ++j) {
      kpVec2 w = poly2.vertices[j];
      float sij = (w.x - v.x) * n.x + (w.y - v.y) * n.y;
      if (sij < si) {
        si = sij;
      }
    }
    if (si > maxSeparation) {
      maxSeparation = si;
      bestIndex = i;
    }
  }
  *edgeIndex = bestIndex;
  return maxSeparation;
}

// Clips incident segment b1 -> b2 against reference edge a1 -> a2, whose normal is `normal`. The
// tangent turns the normal a quarter turn, so positions grow from a1 toward a2. The incident edge
// runs the other way, so b1 is the upper end and b2 the lower. id1 goes with the lower point and
// id2 with the upper point.
kpLocalManifold kpClipSegments(kpVec2 a1, kpVec2 a2, kpVec2 b1, kpVec2 b2, kpVec2 normal, float ra, float rb,
                               uint16_t id1, uint16_t id2) {
  kpLocalManifold manifold = {};
  kpVec2 tangent = {-normal.y, normal.x};

  // Positions along the reference edge: upper2 of b1, lower2 of b2, upper1 of a2.
  float upper2 = Dot({b1.x - a1.x, b1.y - a1.y}, tangent);
  // b1 lies before a1, so the whole incident edge is outside the reference span.
  if (upper2 < 0.0f) {
    return manifold;
  }
  float upper1 = Dot({a2.x - a1.x, a2.y - a1.y}, tangent);
  float lower2 = Dot({b2.x - a1.x, b2.y - a1.y}, tangent);
  // b2 lies past a2, so nothing overlaps.
  if (lower2 > upper1) {
    return manifold;
  }

  kpVec2 vLower = b2;
  kpVec2 vUpper = b1;
  // The FLT_EPSILON test keeps a degenerate incident edge from dividing by zero.
  bool clipUpper = false;
  // Moves the lower point onto a1's position. With lower2 = -1 and upper2 = 1, f = 0.5, which puts
  // vLower halfway from b2 to b1, at tangent 0.
  if (lower2 < 0.0f && upper2 - lower2 > FLT_EPSILON) {
    float f = (0.0f - lower2) / (upper2 - lower2);
    float g = 1.0f - f;
    vLower = {f * b1.x + g * b2.x, f * b1.y + g * b2.y};
    clipUpper = upper1 < upper2;
  } else if (lower2 >= 0.0f && upper1 < upper2 && upper2 - lower2 > FLT_EPSILON) {
    clipUpper = true;
  }
  // Moves the upper point back to a2's position. It interpolates from the original b2, so the
  // lower clip does not change it.
  if (clipUpper) {
    float g = (upper1 - lower2) / (upper2 - lower2);
    float h = 1.0f - g;
    vUpper = {g * b1.x + h * b2.x, g * b1.y + h * b2.y};
  }

  float sepLower = Dot({vLower.x - a1.x, vLower.y - a1.y}, normal);
  float sepUpper = Dot({vUpper.x - a1.x, vUpper.y - a1.y}, normal);
  // The anchor sits halfway between the two surfaces. A's surface is at vertex + (ra - sep) *
  // normal and B's at vertex - rb * normal. So with sep = 1, ra = 0.5 and rb = 0, k is -0.25.
  float kLower = ((ra - rb) - sepLower) * 0.5f;
  float kUpper = ((ra - rb) - sepUpper) * 0.5f;
  float radius = ra + rb;

  manifold.normal = normal;
  manifold.points[0].anchor = {vLower.x + kLower * normal.x, vLower.y + kLower * normal.y};
  manifold.points[0].separation = sepLower - radius;
  manifold.points[0].id = id1;
  manifold.points[1].anchor = {vUpper.x + kUpper * normal.x, vUpper.y + kUpper * normal.y};
  manifold.points[1].separation = sepUpper - radius;
  manifold.points[1].id = id2;
  manifold.pointCount = 2;
  return manifold;
}

// edgeA and edgeB are always A's and B's edge indices. flip only chooses which of them is the
// reference. Ids put A's vertex in the high byte and B's in the low byte.
kpLocalManifold kpClipPolygons(const kpPolygon& polyA, const kpPolygon& polyB, int edgeA, int edgeB, bool flip) {
  const kpPolygon& ref = flip ? polyB : polyA;
  const kpPolygon& inc = flip ? polyA : polyB;
  int iRef0 = flip ? edgeB : edgeA;
  int iInc0 = flip ? edgeA : edgeB;
  int iRef1 = NextIndex(iRef0, ref.count);
  int iInc1 = NextIndex(iInc0, inc.count);

  if (!flip) {
    return kpClipSegments(ref.vertices[iRef0], ref.vertices[iRef1], inc.vertices[iInc0], inc.vertices[iInc1],
                          ref.normals[iRef0], ref.radius, inc.radius, static_cast<uint16_t>(iRef0 << 8 | iInc1),
                          static_cast<uint16_t>(iRef1 << 8 | iInc0));
  }

  // Flipped, B holds the reference edge: the normal turns to point from A to
  // B, the points swap, and each id keeps A's vertex in its high byte.
  kpLocalManifold clip = kpClipSegments(ref.vertices[iRef0], ref.vertices[iRef1], inc.vertices[iInc0],
                                        inc.vertices[iInc1], ref.normals[iRef0], ref.radius, inc.radius, 0, 0);
  // An empty clip passes through unchanged, with its zero normal.
  if (clip.pointCount == 0) {
    return clip;
  }
  kpLocalManifold manifold = {};
  manifold.normal = {-clip.normal.x, -clip.normal.y};
  manifold.points[0].anchor = clip.points[1].anchor;
  manifold.points[0].separation = clip.points[1].separation;
  manifold.points[0].id = static_cast<uint16_t>(iInc0 << 8 | iRef1);
  manifold.points[1].anchor = clip.points[0].anchor;
  manifold.points[1].separation = clip.points[0].separation;
  manifold.points[1].id = static_cast<uint16_t>(iInc1 << 8 | iRef0);
  manifold.pointCount = 2;
  return manifold;
}

kpLocalManifold kpCollidePolygons(const kpPolygon& polygonA, const kpPolygon& polygonB, kpTransform xf) {
  kpLocalManifold manifold = {};
  const float linearSlop = kpLinearSlop();
  const float speculativeDistance = kpSpeculativeDistance();

  // Work relative to A's vertex 0 so that polygons far from their body origin
  // keep their precision.
  kpVec2 origin = polygonA.vertices[0];
  // Copies A shifted by -origin. Normals are unchanged by the shift.
  kpPolygon localA = {};
  localA.count = polygonA.count;
  localA.radius = polygonA.radius;
  for (int i = 0; i < polygonA.count; ++i) {
    localA.vertices[i] = {polygonA.vertices[i].x - origin.x, polygonA.vertices[i].y - origin.y};
    localA.normals[i] = polygonA.normals[i];
  }

  kpVec2 shift = {xf.p.x - origin.x, xf.p.y - origin.y};
  kpPolygon localB = {};
  localB.count = polygonB.count;
  localB.radius = polygonB.radius;
  // Maps B into A's shifted frame: v' = R*v + (xf.p - origin).
  for (int i = 0; i < polygonB.count; ++i) {
    kpVec2 v = kpRotateVector(xf.q, polygonB.vertices[i]);
    localB.vertices[i] = {v.x + shift.x, v.y + shift.y};
    localB.normals[i] = kpRotateVector(xf.q, polygonB.normals[i]);
  }

  float rA = localA.radius;
  float rB = localB.radius;
  float radius = rA + rB;

  int edgeA = 0;
  float separationA = kpFindMaxSeparation(localA, localB, &edgeA);
  // Each polygon's best face is tested separately. Either one past the speculative margin plus
  // both radii proves the shapes apart.
  if (separationA > speculativeDistance + radius) {
    return manifold;
  }
  int edgeB = 0;
  float separationB = kpFindMaxSeparation(localB, localA, &edgeB);
  if (separationB > speculativeDistance + radius) {
    return manifold;
  }

  // Equal separations keep A as the reference so that the choice is stable.
  bool flip = separationA < separationB;

  // The incident edge is the one whose normal is most opposed to the reference normal. The first
  // edge wins ties.
  const kpPolygon& incident = flip ? localA : localB;
  kpVec2 referenceNormal = flip ? localB.normals[edgeB] : localA.normals[edgeA];
  int incidentEdge = 0;
  float minDot = FLT_MAX;
  for (int i = 0; i < incident.count; ++i) {
    float dot = Dot(referenceNormal, incident.normals[i]);
    if (dot < minDot) {
      minDot = dot;
      incidentEdge = i;
    }
  }
  // i1 and i2 are A's and B's edge indices whatever the flip.
  int i1 = flip ? incidentEdge : edgeA;
  int i2 = flip ? edgeB : incidentEdge;

  const float tolerance = 0.1f * linearSlop;
  // Both face separations are at or below the tolerance, so the cores overlap or touch and the
  // clipped edges are used directly.
  if (!(separationA > tolerance) && !(separationB > tolerance)) {
    manifold = kpClipPolygons(localA, localB, i1, i2, flip);
  } else {
    // Rounded or separated polygons: the closest features of the two chosen
    // edges decide between the clipped edge and a single vertex pair.
    int iA0 = i1;
    int iA1 = NextIndex(i1, localA.count);
    int iB0 = i2;
    int iB1 = NextIndex(i2, localB.count);
    kpVec2 vA0 = localA.vertices[iA0];
    kpVec2 vA1 = localA.vertices[iA1];
    kpVec2 vB0 = localB.vertices[iB0];
    kpVec2 vB1 = localB.vertices[iB1];

    kpSegmentDistanceResult result = kpComputeSegmentDistance(vA0, vA1, vB0, vB1);
    float distance = kpSqrt(result.distanceSquared);
    // Beyond the speculative margin even at the closest points of the two edges.
    if (distance - radius > speculativeDistance) {
      return manifold;
    }

    // When clipping finds no overlap, minSeparation stays FLT_MAX. The single vertex pair is then
    // taken whenever both closest points are vertices.
    manifold = kpClipPolygons(localA, localB, i1, i2, flip);
    float minSeparation = FLT_MAX;
    for (int i = 0; i < manifold.pointCount; ++i) {
      if (manifold.points[i].separation < minSeparation) {
        minSeparation = manifold.points[i].separation;
      }
    }

    bool atVertexA = result.fraction1 == 0.0f || result.fraction1 == 1.0f;
    bool atVertexB = result.fraction2 == 0.0f || result.fraction2 == 1.0f;
    // The clipped points overstate the gap, for example 1.3 against a closest distance less radius
    // of 0.8. With both closest points at edge ends, one vertex-to-vertex point replaces them.
    if (minSeparation > (distance - radius) + tolerance && atVertexA && atVertexB) {
      kpVec2 vA = result.fraction1 == 0.0f ? vA0 : vA1;
      int indexA = result.fraction1 == 0.0f ? iA0 : iA1;
      kpVec2 vB = result.fraction2 == 0.0f ? vB0 : vB1;
      int indexB = result.fraction2 == 0.0f ? iB0 : iB1;

      float invDistance = 1.0f / distance;
      // The normal points from A's vertex to B's vertex, and the id uses the same A-high, B-low
      // layout as the clip ids.
      kpVec2 normal = {(vB.x - vA.x) * invDistance, (vB.y - vA.y) * invDistance};
      kpVec2 cA = {rA * normal.x + vA.x, rA * normal.y + vA.y};
      kpVec2 cB = {(-rB) * normal.x + vB.x, (-rB) * normal.y + vB.y};
      manifold = {};
      manifold.normal = normal;
      manifold.points[0].anchor = {cA.x * 0.5f + cB.x * 0.5f, cA.y * 0.5f + cB.y * 0.5f};
      manifold.points[0].separation = distance - radius;
      manifold.points[0].id = static_cast<uint16_t>(indexA << 8 | indexB);
      manifold.pointCount = 1;
    }
  }

  // Anchors return to A's frame. Separations and the normal do not depend on the shift.
  for (int i = 0; i < manifold.pointCount; ++i) {
    manifold.points[i].anchor = {manifold.points[i].anchor.x + origin.x, manifold.points[i].anchor.y + origin.y};
  }
  return manifold;
}

// The capsule keeps its radius, so the rounded-polygon path handles its ends.
kpLocalManifold kpCollidePolygonAndCapsule(const kpPolygon& polygonA, const kpCapsule& capsuleB, kpTransform xf) {
  kpPolygon polygonB = kpMakeCapsulePolygon(capsuleB.center1, capsuleB.center2, capsuleB.radius);
  return kpCollidePolygons(polygonA, polygonB, xf);
}

kpLocalManifold kpCollideSegmentAndPolygon(const kpSegment& segmentA, const kpPolygon& polygonB, kpTransform xf) {
  // A segment is a two-vertex polygon of radius zero on A's side.
  kpPolygon polygonA = kpMakeCapsulePolygon(segmentA.point1, segmentA.point2, 0.0f);
  return kpCollidePolygons(polygonA, polygonB, xf);
}
