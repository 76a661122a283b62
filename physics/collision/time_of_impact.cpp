// Time of impact by conservative advancement with a separating-axis root
// finder. Every loop is bounded, so a call always ends in one of the states.
#include "physics/collision.h"
#include "physics/core/core.h"
#include "physics/collision/shape_proxy.h"

namespace {

enum kpTOIAxisType { kpTOIAxisPoints = 0, kpTOIAxisFaceA = 1, kpTOIAxisFaceB = 2 };

// The separating axis of one outer iteration, built from the simplex that
// the distance query left in the cache.
struct kpTOIAxis {
  const kpShapeProxy* proxyA;
  const kpShapeProxy* proxyB;
  kpSweep sweepA;
  kpSweep sweepB;
  kpVec2 localPoint;  // in the frame of the proxy named by type; zero for points
  kpVec2 axis;        // common frame for points, else the frame of A (faceA) or B (faceB)
  int type;
};

kpVec2 Midpoint(kpVec2 a, kpVec2 b) { return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; }

// Unit right normal of an edge; false (and a zero axis) when the edge is too
// short to normalise.
bool EdgeNormal(kpVec2 e, kpVec2* axis) {
  float ee = e.x * e.x + e.y * e.y;
  if (ee > kpTinySquaredLength) {
    float k = 1.0f / kpSqrt(ee);
    *axis = {e.y * k, -e.x * k};
    return true;
  }
  *axis = {0.0f, 0.0f};
  return false;
}

float Dot(kpVec2 a, kpVec2 b) { return a.x * b.x + a.y * b.y; }
kpVec2 Sub(kpVec2 a, kpVec2 b) { return {a.x - b.x, a.y - b.y}; }
kpVec2 Neg(kpVec2 a) { return {-a.x, -a.y}; }

kpTOIAxis MakeAxis(const kpSimplexCache& cache, const kpShapeProxy* proxyA, const kpSweep& sweepA,
                   const kpShapeProxy* proxyB, const kpSweep& sweepB, kpTransform xfA, kpTransform xfB) {
  kpTOIAxis f = {};
  f.proxyA = proxyA;
  f.proxyB = proxyB;
  f.sweepA = sweepA;
  f.sweepB = sweepB;

  if (cache.count == 1) {
    f.type = kpTOIAxisPoints;
    kpVec2 wA = kpTransformPoint(xfA, proxyA->points[cache.indexA[0]]);
    kpVec2 wB = kpTransformPoint(xfB, proxyB->points[cache.indexB[0]]);
    kpVec2 axis = Sub(wB, wA);
    float aa = axis.x * axis.x + axis.y * axis.y;
    if (aa > kpTinySquaredLength) {
      float k = 1.0f / kpSqrt(aa);
      f.axis = {axis.x * k, axis.y * k};
    }
    return f;
  }

  if (cache.indexA[0] == cache.indexA[1]) {
    f.type = kpTOIAxisFaceB;
    kpVec2 b1 = proxyB->points[cache.indexB[0]];
    kpVec2 b2 = proxyB->points[cache.indexB[1]];
    f.localPoint = Midpoint(b1, b2);
    if (EdgeNormal(Sub(b2, b1), &f.axis)) {
      kpVec2 normal = kpRotateVector(xfB.q, f.axis);
      kpVec2 qB = kpTransformPoint(xfB, f.localPoint);
      kpVec2 qA = kpTransformPoint(xfA, proxyA->points[cache.indexA[0]]);
      if (Dot(Sub(qA, qB), normal) < 0.0f) f.axis = Neg(f.axis);
    }
    return f;
  }

  f.type = kpTOIAxisFaceA;
  kpVec2 a1 = proxyA->points[cache.indexA[0]];
  kpVec2 a2 = proxyA->points[cache.indexA[1]];
  f.localPoint = Midpoint(a1, a2);
  if (EdgeNormal(Sub(a2, a1), &f.axis)) {
    kpVec2 normal = kpRotateVector(xfA.q, f.axis);
    kpVec2 qA = kpTransformPoint(xfA, f.localPoint);
    kpVec2 qB = kpTransformPoint(xfB, proxyB->points[cache.indexB[0]]);
    if (Dot(Sub(qB, qA), normal) < 0.0f) f.axis = Neg(f.axis);
  }
  return f;
}

// The separation along the axis of the given points at time t.
float Evaluate(const kpTOIAxis& f, int indexA, int indexB, float t) {
  kpTransform xfA = kpGetSweepTransform(&f.sweepA, t);
  kpTransform xfB = kpGetSweepTransform(&f.sweepB, t);
  switch (f.type) {
    case kpTOIAxisPoints: {
      kpVec2 wA = kpTransformPoint(xfA, f.proxyA->points[indexA]);
      kpVec2 wB = kpTransformPoint(xfB, f.proxyB->points[indexB]);
      return Dot(Sub(wB, wA), f.axis);
    }
    case kpTOIAxisFaceA: {
      kpVec2 normal = kpRotateVector(xfA.q, f.axis);
      kpVec2 wA = kpTransformPoint(xfA, f.localPoint);
      kpVec2 wB = kpTransformPoint(xfB, f.proxyB->points[indexB]);
      return Dot(Sub(wB, wA), normal);
    }
    default: {
      kpVec2 normal = kpRotateVector(xfB.q, f.axis);
      kpVec2 wB = kpTransformPoint(xfB, f.localPoint);
      kpVec2 wA = kpTransformPoint(xfA, f.proxyA->points[indexA]);
      return Dot(Sub(wA, wB), normal);
    }
  }
}

// The deepest points along the axis at time t and their separation.
float FindMinSeparation(const kpTOIAxis& f, int* indexA, int* indexB, float t) {
  kpTransform xfA = kpGetSweepTransform(&f.sweepA, t);
  kpTransform xfB = kpGetSweepTransform(&f.sweepB, t);
  switch (f.type) {
    case kpTOIAxisPoints: {
      *indexA = kpFindSupport(f.proxyA->points, f.proxyA->count, kpInvRotateVector(xfA.q, f.axis));
      *indexB = kpFindSupport(f.proxyB->points, f.proxyB->count, kpInvRotateVector(xfB.q, Neg(f.axis)));
      kpVec2 wA = kpTransformPoint(xfA, f.proxyA->points[*indexA]);
      kpVec2 wB = kpTransformPoint(xfB, f.proxyB->points[*indexB]);
      return Dot(Sub(wB, wA), f.axis);
    }
    case kpTOIAxisFaceA: {
      kpVec2 normal = kpRotateVector(xfA.q, f.axis);
      kpVec2 wA = kpTransformPoint(xfA, f.localPoint);
      *indexA = -1;
      *indexB = kpFindSupport(f.proxyB->points, f.proxyB->count, kpInvRotateVector(xfB.q, Neg(normal)));
      kpVec2 wB = kpTransformPoint(xfB, f.proxyB->points[*indexB]);
      return Dot(Sub(wB, wA), normal);
    }
    default: {
      kpVec2 normal = kpRotateVector(xfB.q, f.axis);
      kpVec2 wB = kpTransformPoint(xfB, f.localPoint);
      *indexB = -1;
      *indexA = kpFindSupport(f.proxyA->points, f.proxyA->count, kpInvRotateVector(xfA.q, Neg(normal)));
      kpVec2 wA = kpTransformPoint(xfA, f.proxyA->points[*indexA]);
      return Dot(Sub(wA, wB), normal);
    }
  }
}

kpTOIOutput Result(kpTOIState state, float fraction) {
  kpTOIOutput output = {};
  output.state = state;
  output.fraction = fraction;
  return output;
}

}  // namespace

kpTOIOutput kpComputeTimeOfImpact(const kpTOIInput* input) {
  const kpSweep sweepA = input->sweepA;
  const kpSweep sweepB = input->sweepB;
  const kpShapeProxy* proxyA = &input->proxyA;
  const kpShapeProxy* proxyB = &input->proxyB;
  const float tMax = input->maxFraction;

  const float slop = kpLinearSlop();
  const float rA = proxyA->radius, rB = proxyB->radius;
  const float target = kpMaxFloat(slop, (rA + rB) - slop);
  const float tolerance = 0.25f * slop;

  float t1 = 0.0f;
  // One cache for the whole call: each query starts from the previous simplex.
  kpSimplexCache cache = {};
  kpDistanceInput distanceInput = {};
  distanceInput.proxyA = input->proxyA;
  distanceInput.proxyB = input->proxyB;
  distanceInput.useRadii = false;

  kpVec2 normal = {0.0f, 0.0f};
  kpVec2 point = {0.0f, 0.0f};

  for (int iteration = 0; iteration < 20; ++iteration) {
    kpTransform xfA = kpGetSweepTransform(&sweepA, t1);
    kpTransform xfB = kpGetSweepTransform(&sweepB, t1);
    distanceInput.transform = kpRelativeTransform(xfA, xfB);
    kpDistanceOutput distance = kpComputeShapeDistance(&distanceInput, &cache, nullptr, 0);

    // The query's witness on B is in A's frame, so both points go through xfA.
    normal = kpRotateVector(xfA.q, distance.normal);
    kpVec2 pA = kpTransformPoint(xfA, distance.pointA);
    kpVec2 pB = kpTransformPoint(xfA, distance.pointB);
    point = {(pA.x + rA * normal.x) * 0.5f + (pB.x - rB * normal.x) * 0.5f,
             (pA.y + rA * normal.y) * 0.5f + (pB.y - rB * normal.y) * 0.5f};

    if (distance.distance <= 0.0f) return Result(kpTOIStateOverlapped, 0.0f);

    if (distance.distance <= target + tolerance) {
      kpTOIOutput output = Result(kpTOIStateHit, t1);
      output.normal = normal;
      output.point = point;
      return output;
    }

    kpTOIAxis axis = MakeAxis(cache, proxyA, sweepA, proxyB, sweepB, xfA, xfB);

    // Push the deepest points back until their separation at t2 is the target.
    float t2 = tMax;
    for (int pass = 0; pass < 8; ++pass) {
      int indexA, indexB;
      float s2 = FindMinSeparation(axis, &indexA, &indexB, t2);

      if (s2 > target + tolerance) return Result(kpTOIStateSeparated, tMax);

      if (s2 > target - tolerance) {
        t1 = t2;
        break;
      }

      float s1 = Evaluate(axis, indexA, indexB, t1);
      if (s1 < target - tolerance) return Result(kpTOIStateFailed, t1);
      if (s1 <= target + tolerance) {
        kpTOIOutput output = Result(kpTOIStateHit, t1);
        output.normal = normal;
        output.point = point;
        return output;
      }

      // Alternate bisection and secant steps on the bracket [a1, a2].
      float a1 = t1, a2 = t2;
      for (int evaluation = 0; evaluation < 50; ++evaluation) {
        float t;
        if (evaluation & 1) {
          t = a1 + ((target - s1) * (a2 - a1)) / (s2 - s1);
        } else {
          t = (a2 + a1) * 0.5f;
        }
        float s = Evaluate(axis, indexA, indexB, t);
        float error = s - target;
        if ((error < 0.0f ? -error : error) < tolerance) {
          t2 = t;
          break;
        }
        if (s > target) {
          a1 = t;
          s1 = s;
        } else {
          a2 = t;
          s2 = s;
        }
      }
    }
  }

  kpTOIOutput output = Result(kpTOIStateFailed, t1);
  output.normal = normal;
  output.point = point;
  return output;
}
