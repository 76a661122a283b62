// Manifolds of circles, capsules and segments, and of a polygon against a
// circle. Every expression keeps the grouping peers use: a manifold's bits
// reach the solver and so the state hash.
#include "physics/manifold.h"

#include <cfloat>

#include "physics/core/core.h"

namespace {

// Each half is rounded before the sum.
kpVec2 MidPoint(kpVec2 cA, kpVec2 cB) { return {cA.x * 0.5f + cB.x * 0.5f, cA.y * 0.5f + cB.y * 0.5f}; }

// One point between a point of A's core and B's centre, both in A's frame.
kpLocalManifold CollidePointAndCircle(kpVec2 pA, float rA, kpVec2 pB, float rB) {
  kpLocalManifold manifold = {};
  float distance;
  kpVec2 normal = kpNormalizeWithLength({pB.x - pA.x, pB.y - pA.y}, &distance);
  float separation = (distance - rA) - rB;
  if (separation > kpSpeculativeDistance()) {
    return manifold;
  }
  kpVec2 cA = {rA * normal.x + pA.x, rA * normal.y + pA.y};
  kpVec2 cB = {pB.x + (-rB) * normal.x, (-rB) * normal.y + pB.y};
  manifold.normal = normal;
  manifold.points[0].anchor = MidPoint(cA, cB);
  manifold.points[0].separation = separation;
  manifold.points[0].id = 0;
  manifold.pointCount = 1;
  return manifold;
}

float Dot(kpVec2 a, kpVec2 b) { return a.x * b.x + a.y * b.y; }

// clamp(t) to [0, 1]; a NaN passes through.
float ClampUnit(float t) { return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t); }

// Moves a vertex of the other segment along P -> Q to where its projection
// meets a bound: t * to + (1 - t) * from, each product rounded first.
kpVec2 ClipPoint(float t, kpVec2 to, kpVec2 from) {
  float u = 1.0f - t;
  return {t * to.x + u * from.x, t * to.y + u * from.y};
}

// Clips segment P -> Q (projections fP, fQ onto a reference segment of length
// len) to the reference segment's span.
void ClipToSpan(kpVec2 P, kpVec2 Q, float fP, float fQ, float len, kpVec2* vLower, kpVec2* vUpper) {
  *vLower = P;
  *vUpper = Q;
  if (fP < 0.0f && fQ > 0.0f) {
    *vLower = ClipPoint((0.0f - fP) / (fQ - fP), Q, P);
  }
  if (fQ < 0.0f && fP > 0.0f) {
    *vUpper = ClipPoint((0.0f - fQ) / (fP - fQ), P, Q);
  }
  if (fP > len && fQ < len) {
    *vLower = ClipPoint((fP - len) / (fP - fQ), Q, P);
  }
  if (fQ > len && fP < len) {
    *vUpper = ClipPoint((fQ - len) / (fQ - fP), P, Q);
  }
}

bool OutsideSpan(float f1, float f2, float length) {
  return (f1 <= 0.0f && f2 <= 0.0f) || (f1 >= length && f2 >= length);
}

}  // namespace

kpLocalManifold kpCollideCircles(const kpCircle& circleA, const kpCircle& circleB, kpTransform xf) {
  kpVec2 pB = kpTransformPoint(xf, circleB.center);
  return CollidePointAndCircle(circleA.center, circleA.radius, pB, circleB.radius);
}

kpLocalManifold kpCollideCapsuleAndCircle(const kpCapsule& capsuleA, const kpCircle& circleB, kpTransform xf) {
  kpVec2 pB = kpTransformPoint(xf, circleB.center);
  kpVec2 p1 = capsuleA.center1;
  kpVec2 p2 = capsuleA.center2;
  kpVec2 e = {p2.x - p1.x, p2.y - p1.y};

  kpVec2 pA;
  float dd = (pB.x - p1.x) * e.x + (pB.y - p1.y) * e.y;
  if (dd < 0.0f) {
    pA = p1;
  } else if ((p2.x - pB.x) * e.x + (p2.y - pB.y) * e.y < 0.0f) {
    pA = p2;
  } else {
    float ee = e.x * e.x + e.y * e.y;
    if (ee == 0.0f) {
      // A zero-length core (a segment may be set to one) would divide 0 by 0
      // and spread NaN into the solver; its one point is the closest.
      pA = p1;
    } else {
      float t = dd / ee;
      pA = {p1.x + e.x * t, p1.y + t * e.y};
    }
  }
  return CollidePointAndCircle(pA, capsuleA.radius, pB, circleB.radius);
}

kpLocalManifold kpCollideSegmentAndCircle(const kpSegment& segmentA, const kpCircle& circleB, kpTransform xf) {
  kpCapsule capsuleA = {segmentA.point1, segmentA.point2, 0.0f};
  return kpCollideCapsuleAndCircle(capsuleA, circleB, xf);
}

kpLocalManifold kpCollidePolygonAndCircle(const kpPolygon& polygonA, const kpCircle& circleB, kpTransform xf) {
  kpLocalManifold manifold = {};
  const float speculativeDistance = kpSpeculativeDistance();

  kpVec2 pB = kpTransformPoint(xf, circleB.center);
  float rA = polygonA.radius;
  float rB = circleB.radius;
  float radius = rA + rB;

  // The face of largest separation; the first wins ties.
  int normalIndex = 0;
  float separation = -FLT_MAX;
  int count = polygonA.count;
  for (int i = 0; i < count; ++i) {
    kpVec2 v = polygonA.vertices[i];
    kpVec2 n = polygonA.normals[i];
    float s = (pB.y - v.y) * n.y + (pB.x - v.x) * n.x;
    if (s > separation) {
      separation = s;
      normalIndex = i;
    }
  }
  if (separation > speculativeDistance + radius) {
    return manifold;
  }

  kpVec2 vS = polygonA.vertices[normalIndex];
  kpVec2 vE = polygonA.vertices[normalIndex + 1 < count ? normalIndex + 1 : 0];
  float u1 = (vE.x - vS.x) * (pB.x - vS.x) + (vE.y - vS.y) * (pB.y - vS.y);
  float u2 = (vS.x - vE.x) * (pB.x - vE.x) + (vS.y - vE.y) * (pB.y - vE.y);

  kpVec2 normal;
  kpVec2 cA, cB;
  float pointSeparation;
  // A centre inside the polygon always takes the face: only a positive face
  // separation can put it in a vertex region.
  bool inStartRegion = u1 < 0.0f && separation > FLT_EPSILON;
  bool inEndRegion = !inStartRegion && u2 < 0.0f && separation > FLT_EPSILON;
  if (inStartRegion || inEndRegion) {
    kpVec2 v = inStartRegion ? vS : vE;
    float length;
    normal = kpNormalizeWithLength({pB.x - v.x, pB.y - v.y}, &length);
    if ((pB.x - v.x) * normal.x + (pB.y - v.y) * normal.y > speculativeDistance + radius) {
      return manifold;
    }
    cA = {v.x + rA * normal.x, rA * normal.y + v.y};
    cB = {pB.x - rB * normal.x, pB.y - rB * normal.y};
    pointSeparation = (cB.x - cA.x) * normal.x + (cB.y - cA.y) * normal.y;
  } else {
    normal = polygonA.normals[normalIndex];
    float k = rA - ((pB.x - vS.x) * normal.x + (pB.y - vS.y) * normal.y);
    cA = {k * normal.x + pB.x, k * normal.y + pB.y};
    cB = {pB.x - rB * normal.x, pB.y - rB * normal.y};
    pointSeparation = separation - radius;
  }

  manifold.normal = normal;
  manifold.points[0].anchor = MidPoint(cA, cB);
  manifold.points[0].separation = pointSeparation;
  manifold.points[0].id = 0;
  manifold.pointCount = 1;
  return manifold;
}

kpLocalManifold kpCollideCapsules(const kpCapsule& capsuleA, const kpCapsule& capsuleB, kpTransform xf) {
  kpLocalManifold manifold = {};
  const float linearSlop = kpLinearSlop();

  // Work relative to A's first centre, which keeps the arithmetic small for
  // capsules far from their body origin.
  kpVec2 origin = capsuleA.center1;
  kpVec2 p1 = {0.0f, 0.0f};
  kpVec2 d1 = {capsuleA.center2.x - capsuleA.center1.x, capsuleA.center2.y - capsuleA.center1.y};
  kpVec2 q1 = d1;

  kpVec2 shift = {xf.p.x - origin.x, xf.p.y - origin.y};
  kpVec2 rp = kpRotateVector(xf.q, capsuleB.center1);
  kpVec2 rq = kpRotateVector(xf.q, capsuleB.center2);
  kpVec2 p2 = {rp.x + shift.x, rp.y + shift.y};
  kpVec2 q2 = {rq.x + shift.x, rq.y + shift.y};
  kpVec2 d2 = {q2.x - p2.x, q2.y - p2.y};

  float dd1 = d1.x * d1.x + d1.y * d1.y;
  float dd2 = d2.x * d2.x + d2.y * d2.y;
  kpVec2 r = {0.0f - p2.x, 0.0f - p2.y};
  float rd1 = r.x * d1.x + r.y * d1.y;
  float rd2 = r.x * d2.x + r.y * d2.y;
  float d12 = d1.x * d2.x + d1.y * d2.y;
  float denom = dd1 * dd2 - d12 * d12;

  // The zero tests guard zero-length cores only (a segment may be set to
  // one): they would divide 0 by 0. Any other input keeps its bits.
  float f1 = 0.0f;
  if (denom != 0.0f) {
    f1 = ClampUnit((d12 * rd2 - rd1 * dd2) / denom);
  }
  float f2 = dd2 == 0.0f ? 0.0f : (f1 * d12 + rd2) / dd2;
  if (f2 < 0.0f) {
    f2 = 0.0f;
    f1 = dd1 == 0.0f ? 0.0f : ClampUnit(-rd1 / dd1);
  } else if (f2 > 1.0f) {
    f2 = 1.0f;
    f1 = dd1 == 0.0f ? 0.0f : ClampUnit((d12 - rd1) / dd1);
  }

  kpVec2 closest1 = {f1 * d1.x + 0.0f, f1 * d1.y + 0.0f};
  kpVec2 closest2 = {f2 * d2.x + p2.x, f2 * d2.y + p2.y};
  kpVec2 gap = {closest2.x - closest1.x, closest2.y - closest1.y};
  float distanceSquared = gap.x * gap.x + gap.y * gap.y;

  float rA = capsuleA.radius;
  float rB = capsuleB.radius;
  float radius = rA + rB;
  float maxDistance = linearSlop * 4.0f + radius;
  if (distanceSquared > maxDistance * maxDistance) {
    return manifold;
  }
  float distance = kpSqrt(distanceSquared);

  float length1, length2;
  kpVec2 u1 = kpNormalizeWithLength(d1, &length1);
  kpVec2 u2 = kpNormalizeWithLength(d2, &length2);

  float fp2 = Dot(p2, u1);
  float fq2 = Dot(q2, u1);
  float fp1 = Dot({p1.x - p2.x, p1.y - p2.y}, u2);
  float fq1 = Dot({q1.x - p2.x, q1.y - p2.y}, u2);
  bool outsideA = OutsideSpan(fp2, fq2, length1);
  bool outsideB = OutsideSpan(fp1, fq1, length2);

  if (!outsideA && !outsideB) {
    // Overlapping spans: two points clipped from one segment against the other.
    kpVec2 nA = {-u1.y, u1.x};
    float aP = Dot(p2, nA);
    float aQ = Dot(q2, nA);
    float sepA = kpMinFloat(aP, aQ);
    float farA = -kpMaxFloat(aP, aQ);
    if (sepA <= farA) {
      nA = {u1.y, -u1.x};
      sepA = farA;
    }

    kpVec2 nB = {-u2.y, u2.x};
    float bP = Dot({p1.x - p2.x, p1.y - p2.y}, nB);
    float bQ = Dot({q1.x - p2.x, q1.y - p2.y}, nB);
    float sepB = kpMinFloat(bP, bQ);
    float farB = -kpMaxFloat(bP, bQ);
    if (sepB <= farB) {
      nB = {-nB.x, -nB.y};
      sepB = farB;
    }

    kpVec2 vLower, vUpper;
    float sepLower, sepUpper;
    kpVec2 normal, offsetNormal;
    float radiusDifference;
    uint16_t id2;
    if (0.1f * linearSlop + sepA < sepB) {
      ClipToSpan(p1, q1, fp1, fq1, length2, &vLower, &vUpper);
      sepLower = Dot({vLower.x - p2.x, vLower.y - p2.y}, nB);
      sepUpper = Dot({vUpper.x - p2.x, vUpper.y - p2.y}, nB);
      normal = {-nB.x, -nB.y};
      offsetNormal = nB;
      radiusDifference = rB - rA;
      id2 = 0x0100;
    } else {
      ClipToSpan(p2, q2, fp2, fq2, length1, &vLower, &vUpper);
      sepLower = Dot(vLower, nA);
      sepUpper = Dot(vUpper, nA);
      normal = nA;
      offsetNormal = nA;
      radiusDifference = rA - rB;
      id2 = 1;
    }

    // Clipped points farther than the closest features mean the segments only
    // meet near an end: the single closest point describes that better.
    if (!(sepLower > linearSlop + distance && sepUpper > linearSlop + distance)) {
      float kL = (radiusDifference - sepLower) * 0.5f;
      float kU = (radiusDifference - sepUpper) * 0.5f;
      kpVec2 anchorLower = {vLower.x + kL * offsetNormal.x, vLower.y + kL * offsetNormal.y};
      kpVec2 anchorUpper = {vUpper.x + kU * offsetNormal.x, vUpper.y + kU * offsetNormal.y};
      manifold.normal = normal;
      manifold.points[0].anchor = {anchorLower.x + origin.x, anchorLower.y + origin.y};
      manifold.points[0].separation = sepLower - radius;
      manifold.points[0].id = 0;
      manifold.points[1].anchor = {anchorUpper.x + origin.x, anchorUpper.y + origin.y};
      manifold.points[1].separation = sepUpper - radius;
      manifold.points[1].id = id2;
      manifold.pointCount = 2;
      return manifold;
    }
  }

  kpVec2 normal;
  if (distanceSquared > kpEpsilonSquared) {
    float invDistance = 1.0f / distance;
    normal = {gap.x * invDistance, gap.y * invDistance};
  } else {
    normal = {-u1.y, u1.x};
  }
  kpVec2 cA = {rA * normal.x + closest1.x, rA * normal.y + closest1.y};
  kpVec2 cB = {(-rB) * normal.x + closest2.x, (-rB) * normal.y + closest2.y};
  kpVec2 mid = MidPoint(cA, cB);
  manifold.normal = normal;
  manifold.points[0].anchor = {mid.x + origin.x, mid.y + origin.y};
  manifold.points[0].separation = distance - radius;
  manifold.points[0].id = static_cast<uint16_t>(((f1 != 0.0f ? 1 : 0) << 8) | (f2 != 0.0f ? 1 : 0));
  manifold.pointCount = 1;
  return manifold;
}

kpLocalManifold kpCollideSegmentAndCapsule(const kpSegment& segmentA, const kpCapsule& capsuleB, kpTransform xf) {
  kpCapsule capsuleA = {segmentA.point1, segmentA.point2, 0.0f};
  return kpCollideCapsules(capsuleA, capsuleB, xf);
}
