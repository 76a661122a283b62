// Manifolds of one-sided chain segments. A chain segment collides only from
// its right side and leaves to its neighbours every contact that belongs to
// them, so a body sliding along a chain never catches on a joint between two
// segments.
#include <cfloat>

#include "physics/core/core.h"
#include "physics/manifold.h"
#include "physics/collision/polygon_manifold.h"

namespace {

float Dot(kpVec2 a, kpVec2 b) { return a.x * b.x + a.y * b.y; }
float Cross(kpVec2 a, kpVec2 b) { return a.x * b.y - a.y * b.x; }
kpVec2 Sub(kpVec2 a, kpVec2 b) { return {a.x - b.x, a.y - b.y}; }
kpVec2 Neg(kpVec2 a) { return {-a.x, -a.y}; }
int NextIndex(int i, int count) { return i + 1 < count ? i + 1 : 0; }

// Below this sine a joint counts as flat or concave, and a normal counts as
// inside a neighbour's cone.
constexpr float kSinTolerance = 0.01f;

enum class NormalClass { kSkip, kAdmit, kSnap };

// The segment, its neighbours' directions and the joints between them.
struct ChainFrame {
  kpVec2 p1, p2;
  kpVec2 edge0, edge1, edge2;
  kpVec2 normal0, normal1, normal2;
  bool convex1, convex2;

  explicit ChainFrame(const kpChainSegment& segment) {
    p1 = segment.segment.point1;
    p2 = segment.segment.point2;
    float length;
    edge1 = kpNormalizeWithLength(Sub(p2, p1), &length);
    edge0 = kpNormalizeWithLength(Sub(p1, segment.ghost1), &length);
    edge2 = kpNormalizeWithLength(Sub(segment.ghost2, p2), &length);
    normal0 = {edge0.y, -edge0.x};
    normal1 = {edge1.y, -edge1.x};
    normal2 = {edge2.y, -edge2.x};
    convex1 = Cross(edge0, edge1) >= kSinTolerance;
    convex2 = Cross(edge1, edge2) >= kSinTolerance;
  }

  // The normal a face of B would meet on the neighbour nearer the contact.
  kpVec2 Tail() const { return convex1 ? normal0 : normal1; }
  kpVec2 Head() const { return convex2 ? normal2 : normal1; }

  // A candidate normal (from the segment towards B) leaning past a convex
  // joint belongs to the neighbour; one leaning over a flat or concave joint
  // is snapped to this segment's normal so the joint cannot be caught.
  NormalClass Classify(kpVec2 n) const {
    if (Dot(n, edge1) <= 0.0f) {
      if (convex1) {
        return Cross(n, normal0) > kSinTolerance ? NormalClass::kSkip : NormalClass::kAdmit;
      }
      return NormalClass::kSnap;
    }
    if (convex2) {
      return Cross(normal2, n) > kSinTolerance ? NormalClass::kSkip : NormalClass::kAdmit;
    }
    return NormalClass::kSnap;
  }
};

// A polygon face as the reference: two points whose normal is turned to point
// from the segment towards the polygon. Empty when the neighbour on the side
// the face leans to is the one this face really meets.
kpLocalManifold ClipAgainstPolygonFace(const ChainFrame& frame, const kpVec2* vertices, const kpVec2* normals,
                                       int count, int face, float radius) {
  int next = NextIndex(face, count);
  kpVec2 b1 = vertices[face];
  kpVec2 b2 = vertices[next];
  kpVec2 n = normals[face];
  float dot1 = Dot(n, Sub(frame.p1, b1));
  float dot2 = Dot(n, Sub(frame.p2, b1));
  kpVec2 neighbourNormal = dot1 < dot2 ? frame.Tail() : frame.Head();
  if (Dot(frame.normal1, n) > Dot(neighbourNormal, n)) {
    return kpLocalManifold{};
  }
  kpLocalManifold manifold = kpClipSegments(b1, b2, frame.p1, frame.p2, n, radius, 0.0f,
                                            static_cast<uint16_t>(face << 8 | 1), static_cast<uint16_t>(next << 8));
  if (manifold.pointCount == 2) {
    manifold.normal = Neg(n);
  }
  return manifold;
}

// The segment as the reference against the polygon edge from i1 to i2.
kpLocalManifold ClipAgainstSegment(const ChainFrame& frame, const kpVec2* vertices, int i1, int i2, float radius) {
  return kpClipSegments(frame.p1, frame.p2, vertices[i1], vertices[i2], frame.normal1, 0.0f, radius,
                        static_cast<uint16_t>(i2), static_cast<uint16_t>(1 << 8 | i1));
}

// Of the two edges at an incident vertex, the one that faces the segment more.
kpLocalManifold ClipAgainstIncidentVertex(const ChainFrame& frame, const kpVec2* vertices, const kpVec2* normals,
                                          int count, int i2, float radius) {
  int i1 = i2 == 0 ? count - 1 : i2 - 1;
  float d1 = Dot(frame.normal1, normals[i1]);
  float d2 = Dot(frame.normal1, normals[i2]);
  if (d1 < d2) {
    return ClipAgainstSegment(frame, vertices, i1, i2, radius);
  }
  return ClipAgainstSegment(frame, vertices, i2, NextIndex(i2, count), radius);
}

}  // namespace

kpLocalManifold kpCollideChainSegmentAndCircle(const kpChainSegment& segmentA, const kpCircle& circleB,
                                               kpTransform xf) {
  kpLocalManifold manifold = {};
  kpVec2 pB = kpTransformPoint(xf, circleB.center);
  kpVec2 p1 = segmentA.segment.point1;
  kpVec2 p2 = segmentA.segment.point2;
  kpVec2 e = Sub(p2, p1);

  if ((pB.x - p1.x) * e.y - e.x * (pB.y - p1.y) < 0.0f) {
    return manifold;
  }

  // Past an end, the neighbour owns the circle unless it bends away from it.
  kpVec2 pA;
  float u = Dot(Sub(pB, p1), e);
  float v = Dot(Sub(p2, pB), e);
  if (u <= 0.0f) {
    if (Dot(Sub(p1, segmentA.ghost1), Sub(pB, p1)) <= 0.0f) {
      return manifold;
    }
    pA = p1;
  } else if (v <= 0.0f) {
    if (Dot(Sub(segmentA.ghost2, p2), Sub(pB, p2)) > 0.0f) {
      return manifold;
    }
    pA = p2;
  } else {
    float ee = e.x * e.x + e.y * e.y;
    if (ee == 0.0f) {
      // Only a core so short that its squared length underflows gets here;
      // dividing by it would spread NaN into the solver.
      pA = p1;
    } else {
      float invEE = 1.0f / ee;
      pA = {(p1.x * v + p2.x * u) * invEE, (v * p1.y + u * p2.y) * invEE};
    }
  }

  float distance;
  kpVec2 normal = kpNormalizeWithLength(Sub(pB, pA), &distance);
  float rB = circleB.radius;
  float separation = distance - rB;
  if (separation > kpSpeculativeDistance()) {
    return manifold;
  }
  manifold.normal = normal;
  manifold.points[0].anchor = {((-rB) * normal.x + pB.x) * 0.5f + pA.x * 0.5f,
                               ((-rB) * normal.y + pB.y) * 0.5f + pA.y * 0.5f};
  manifold.points[0].separation = separation;
  manifold.points[0].id = 0;
  manifold.pointCount = 1;
  return manifold;
}

kpLocalManifold kpCollideChainSegmentAndPolygon(const kpChainSegment& segmentA, const kpPolygon& polygonB,
                                                kpTransform xf, kpSimplexCache* cache) {
  const kpLocalManifold empty = {};
  const ChainFrame frame(segmentA);
  const kpVec2 p1 = frame.p1;
  const kpVec2 p2 = frame.p2;
  const float linearSlop = kpLinearSlop();
  const float speculativeDistance = kpSpeculativeDistance();

  kpVec2 centroidB = kpTransformPoint(xf, polygonB.centroid);
  bool behind1 = Dot(frame.normal1, Sub(centroidB, p1)) < 0.0f;
  bool behind0 = Dot(frame.normal0, Sub(centroidB, p1)) < 0.0f;
  bool behind2 = Dot(frame.normal2, Sub(centroidB, p2)) < 0.0f;
  if (behind1 && (behind0 || !frame.convex1) && (behind2 || !frame.convex2)) {
    return empty;
  }

  // B in A's frame.
  int count = polygonB.count;
  float radius = polygonB.radius;
  kpVec2 vertices[KP_MAX_POLYGON_VERTICES];
  kpVec2 normals[KP_MAX_POLYGON_VERTICES];
  for (int i = 0; i < count; ++i) {
    vertices[i] = kpTransformPoint(xf, polygonB.vertices[i]);
    normals[i] = kpRotateVector(xf.q, polygonB.normals[i]);
  }

  kpVec2 segmentPoints[2] = {p1, p2};
  kpDistanceInput input = {};
  input.proxyA = kpMakeProxy(segmentPoints, 2, 0.0f);
  input.proxyB = kpMakeProxy(vertices, count, 0.0f);
  input.transform = kpTransform_identity;
  input.useRadii = false;
  kpDistanceOutput output = kpComputeShapeDistance(&input, cache, nullptr, 0);
  if (output.distance > speculativeDistance + radius) {
    return empty;
  }

  // Incident feature for the segment-as-reference clip: a polygon edge
  // (after a snap) or a polygon vertex.
  int incidentEdge = -1;
  int incidentVertex = -1;

  bool closestFeatures = !behind1 && output.distance > 0.1f * linearSlop && (cache->count == 1 || cache->count == 2);
  if (closestFeatures) {
    if (cache->count == 1) {
      // Vertex against vertex.
      float length;
      kpVec2 n = kpNormalizeWithLength(Sub(output.pointB, output.pointA), &length);
      NormalClass normalClass = frame.Classify(n);
      if (normalClass == NormalClass::kSkip) {
        return empty;
      }
      if (normalClass == NormalClass::kAdmit) {
        kpLocalManifold manifold = {};
        manifold.normal = n;
        manifold.points[0].anchor = output.pointA;
        manifold.points[0].separation = output.distance - radius;
        manifold.points[0].id = static_cast<uint16_t>(cache->indexA[0] << 8 | cache->indexB[0]);
        manifold.pointCount = 1;
        return manifold;
      }
      incidentVertex = cache->indexB[0];
    } else if (cache->indexA[0] == cache->indexA[1]) {
      // A segment vertex against a polygon edge.
      kpVec2 d = Sub(output.pointA, output.pointB);
      int ib0 = cache->indexB[0];
      int ib1 = cache->indexB[1];
      int ib = Dot(d, normals[ib0]) > Dot(d, normals[ib1]) ? ib0 : ib1;
      NormalClass normalClass = frame.Classify(Neg(normals[ib]));
      if (normalClass == NormalClass::kSkip) {
        return empty;
      }
      if (normalClass == NormalClass::kAdmit) {
        return ClipAgainstPolygonFace(frame, vertices, normals, count, ib, radius);
      }
      incidentEdge = ib;
    } else {
      // A segment edge against a polygon vertex.
      int ib0 = cache->indexB[0];
      int ib1 = cache->indexB[1];
      incidentVertex =
          Dot(frame.normal1, Sub(vertices[ib0], p1)) < Dot(frame.normal1, Sub(vertices[ib1], p2)) ? ib0 : ib1;
    }
  } else {
    // Separating axes: this segment's normal, the normals of convex
    // neighbours (which own the contact when they separate best), and the
    // polygon's faces that this segment may collide with.
    float edgeSeparation = FLT_MAX;
    for (int i = 0; i < count; ++i) {
      float s = Dot(frame.normal1, Sub(vertices[i], p1));
      if (s < edgeSeparation) {
        edgeSeparation = s;
        incidentVertex = i;
      }
    }
    if (frame.convex1) {
      float s0 = FLT_MAX;
      for (int i = 0; i < count; ++i) {
        float s = Dot(frame.normal0, Sub(vertices[i], p1));
        if (s < s0) {
          s0 = s;
        }
      }
      if (s0 > edgeSeparation) {
        edgeSeparation = s0;
        incidentVertex = -1;
      }
    }
    if (frame.convex2) {
      float s2 = FLT_MAX;
      for (int i = 0; i < count; ++i) {
        float s = Dot(frame.normal2, Sub(vertices[i], p2));
        if (s < s2) {
          s2 = s;
        }
      }
      if (s2 > edgeSeparation) {
        edgeSeparation = s2;
        incidentVertex = -1;
      }
    }

    float polygonSeparation = -FLT_MAX;
    int referenceEdge = -1;
    for (int i = 0; i < count; ++i) {
      kpVec2 n = normals[i];
      if (frame.Classify(Neg(n)) != NormalClass::kAdmit) {
        continue;
      }
      float s = kpMinFloat(Dot(n, Sub(p1, vertices[i])), Dot(n, Sub(p2, vertices[i])));
      if (s > polygonSeparation) {
        polygonSeparation = s;
        referenceEdge = i;
      }
    }

    // Only an infinite edge separation beats -FLT_MAX without a reference
    // face; the incident vertex then decides, as when the segment separates.
    if (polygonSeparation > edgeSeparation && referenceEdge != -1) {
      return ClipAgainstPolygonFace(frame, vertices, normals, count, referenceEdge, radius);
    }
    if (incidentVertex == -1) {
      return empty;
    }
  }

  if (incidentEdge != -1) {
    return ClipAgainstSegment(frame, vertices, incidentEdge, NextIndex(incidentEdge, count), radius);
  }
  return ClipAgainstIncidentVertex(frame, vertices, normals, count, incidentVertex, radius);
}

kpLocalManifold kpCollideChainSegmentAndCapsule(const kpChainSegment& segmentA, const kpCapsule& capsuleB,
                                                kpTransform xf, kpSimplexCache* cache) {
  kpPolygon polygonB = kpMakeCapsulePolygon(capsuleB.center1, capsuleB.center2, capsuleB.radius);
  return kpCollideChainSegmentAndPolygon(segmentA, polygonB, xf, cache);
}
