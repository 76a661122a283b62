// Closest points of segments and of convex proxies (GJK), shape casts by
// conservative advancement, and sweep transforms.
#include "physics/collision.h"
#include "physics/core/core.h"
#include "physics/collision/shape_proxy.h"

#include <cstring>

namespace {

// Segment fractions are clamped to [0, 1] with NaN passing through.
float ClampUnit(float t) { return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t); }

// Direction from an edge of the simplex towards the origin.
kpVec2 EdgeDirection(kpVec2 w1, kpVec2 w2, kpVec2 e) {
  // h is twice the cross product of either endpoint with e, so the result is perpendicular to e
  // and points from the edge's line toward the origin. It is not unit length, and it vanishes when
  // the origin lies on that line.
  float h = (w1.x + w2.x) * e.y - (w1.y + w2.y) * e.x;
  return {-h * e.y, h * e.x};
}

// The cache is built in a zeroed local and copied whole, so slots past count are cleared. Indices
// are narrowed to 8 bits.
void WriteCache(kpSimplexCache* cache, const kpSimplexVertex* v, int count) {
  kpSimplexCache c = {};
  c.count = static_cast<uint16_t>(count);
  for (int i = 0; i < count; ++i) {
    c.indexA[i] = static_cast<uint8_t>(v[i].indexA);
    c.indexB[i] = static_cast<uint8_t>(v[i].indexB);
  }
  *cache = c;
}

// Witness points of a simplex of one or two vertices.
void WitnessPoints(const kpSimplexVertex* v, int count, kpVec2* pointA, kpVec2* pointB) {
  if (count == 1) {
    *pointA = v[0].wA;
    *pointB = v[0].wB;
  } else if (count == 2) {
    *pointA = {v[0].wA.x * v[0].a + v[1].wA.x * v[1].a, v[0].wA.y * v[0].a + v[1].wA.y * v[1].a};
    *pointB = {v[0].wB.x * v[0].a + v[1].wB.x * v[1].a, v[0].wB.y * v[0].a + v[1].wB.y * v[1].a};
  } else {
    // With three vertices the origin is inside the triangle, so both witness points are the same
    // barycentric point on A's side.
    kpVec2 p = {(v[0].wA.x * v[0].a + v[1].wA.x * v[1].a) + v[2].wA.x * v[2].a,
                (v[0].wA.y * v[0].a + v[1].wA.y * v[1].a) + v[2].wA.y * v[2].a};
    *pointA = p;
    *pointB = p;
  }
}

}  // namespace

kpSegmentDistanceResult kpComputeSegmentDistance(kpVec2 p1, kpVec2 q1, kpVec2 p2, kpVec2 q2) {
  kpVec2 d1 = {q1.x - p1.x, q1.y - p1.y};
  kpVec2 d2 = {q2.x - p2.x, q2.y - p2.y};
  kpVec2 r = {p1.x - p2.x, p1.y - p2.y};
  float dd1 = d1.x * d1.x + d1.y * d1.y;
  float dd2 = d2.x * d2.x + d2.y * d2.y;
  float rd2 = r.x * d2.x + r.y * d2.y;

  float f1 = 0.0f;
  float f2 = 0.0f;
  bool f2AtEnd = false;
  // A segment shorter than the epsilon is treated as its first point, with fraction 0. The other
  // point is projected onto the other segment and clamped. If both segments are short, both
  // fractions stay 0.
  if (dd1 < kpEpsilonSquared) {
    if (!(dd2 < kpEpsilonSquared)) {
      f2 = ClampUnit(rd2 / dd2);
    }
  } else {
    float rd1 = r.y * d1.y + r.x * d1.x;
    if (dd2 < kpEpsilonSquared) {
      f1 = ClampUnit(-rd1 / dd1);
    } else {
      float d12 = d2.x * d1.x + d2.y * d1.y;
      float denom = dd1 * dd2 - d12 * d12;
      // A NaN denominator counts as non-zero.
      f1 = denom != 0.0f ? ClampUnit((d12 * rd2 - rd1 * dd2) / denom) : 0.0f;
      // For parallel lines the denominator is zero and f1 starts at point1. f2 is then the
      // projection of closest1 onto the second line.
      f2 = (d12 * f1 + rd2) / dd2;
      // When f2 leaves [0, 1] it is clamped, and f1 is recomputed as the projection of that end
      // onto the first segment. Example: (0,0)-(2,0) and (1,1)-(1,3) give f1 = 0.5 and f2 = -0.5,
      // so f2 becomes 0, f1 stays 0.5 and distanceSquared is 1.
      if (f2 < 0.0f) {
        f2 = 0.0f;
        f1 = ClampUnit(-rd1 / dd1);
      } else if (f2 > 1.0f) {
        f2 = 1.0f;
        f2AtEnd = true;
        f1 = ClampUnit((d12 - rd1) / dd1);
      }
    }
  }

  kpSegmentDistanceResult result = {};
  result.closest1 = {d1.x * f1 + p1.x, d1.y * f1 + p1.y};
  result.closest2 = f2AtEnd ? kpVec2{p2.x + d2.x, p2.y + d2.y} : kpVec2{p2.x + d2.x * f2, p2.y + d2.y * f2};
  result.fraction1 = f1;
  result.fraction2 = f2;
  float dx = result.closest2.x - result.closest1.x;
  float dy = result.closest2.y - result.closest1.y;
  result.distanceSquared = dx * dx + dy * dy;
  return result;
}

kpShapeProxy kpMakeProxy(const kpVec2* points, int count, float radius) {
  kpShapeProxy proxy = {};
  // The count passes through kpUsableProxyCount before copying, so only that many points are read.
  count = kpUsableProxyCount(count);
  for (int i = 0; i < count; ++i) proxy.points[i] = points[i];
  proxy.count = count;
  proxy.radius = radius;
  return proxy;
}

kpShapeProxy kpMakeOffsetProxy(const kpVec2* points, int count, float radius, kpVec2 position, kpRot rotation) {
  kpShapeProxy proxy = {};
  count = kpUsableProxyCount(count);
  kpTransform transform = {position, rotation};
  for (int i = 0; i < count; ++i) proxy.points[i] = kpTransformPoint(transform, points[i]);
  proxy.count = count;
  proxy.radius = radius;
  return proxy;
}

kpDistanceOutput kpComputeShapeDistance(const kpDistanceInput* input, kpSimplexCache* cache, kpSimplex* simplexes,
                                        int simplexCapacity) {
  kpDistanceOutput output = {};
  const kpShapeProxy& proxyA = input->proxyA;
  const kpShapeProxy& proxyB = input->proxyB;

  // B's points are moved into A's frame by input->transform. The whole search runs in A's frame,
  // and every result is in it.
  kpVec2 bLocal[KP_MAX_POLYGON_VERTICES] = {};
  int countB = kpUsableProxyCount(proxyB.count);
  for (int i = 0; i < countB; ++i) bLocal[i] = kpTransformPoint(input->transform, proxyB.points[i]);

  // Warm start. The cache is trusted to match the proxies; callers that read
  // caches from outside check them first.
  kpSimplexVertex v[3] = {};
  int count = cache->count < 3 ? cache->count : 3;
  for (int i = 0; i < count; ++i) {
    v[i].indexA = cache->indexA[i];
    v[i].indexB = cache->indexB[i];
    v[i].wA = proxyA.points[v[i].indexA];
    v[i].wB = bLocal[v[i].indexB];
    v[i].w = {v[i].wA.x - v[i].wB.x, v[i].wA.y - v[i].wB.y};
    v[i].a = -1.0f;
  }
  // An empty cache starts from the first point of each proxy.
  if (count == 0) {
    v[0].wA = proxyA.points[0];
    v[0].wB = bLocal[0];
    v[0].w = {v[0].wA.x - v[0].wB.x, v[0].wA.y - v[0].wB.y};
    v[0].a = 1.0f;
    v[0].indexA = 0;
    v[0].indexB = 0;
    count = 1;
  }

  // Only the starting simplex is recorded, so simplexCount is 0 or 1.
  int simplexCount = 0;
  if (simplexes != nullptr && simplexCapacity > 0) {
    kpSimplex s = {};
    for (int i = 0; i < count; ++i) s.vertices[i] = v[i];
    s.count = count;
    simplexes[0] = s;
    simplexCount = 1;
  }

  const int maxIterations = 20;
  int iteration = 0;
  kpVec2 d = {0.0f, 0.0f};
  while (iteration < maxIterations) {
    // Indices are saved before reduction, so a support point that matches any vertex of the
    // unreduced simplex ends the search.
    int savedA[3], savedB[3];
    int saveCount = count;
    for (int i = 0; i < count; ++i) {
      savedA[i] = v[i].indexA;
      savedB[i] = v[i].indexB;
    }

    // Reduce the simplex to the feature closest to the origin and aim at it.
    if (count == 1) {
      d = {-v[0].w.x, -v[0].w.y};
    } else if (count == 2) {
      kpVec2 w1 = v[0].w, w2 = v[1].w;
      kpVec2 e12 = {w2.x - w1.x, w2.y - w1.y};
      // A non-negative dot(w1, e12) puts the origin past w1, and a non-positive dot(w2, e12) puts
      // it past w2. Otherwise each vertex gets the opposite part of the split. Example: w1 = (-1,
      // 1) and w2 = (1, 1) give weights 0.5 and 0.5 and d = (0, -8), toward the origin.
      float w1e12 = w1.x * e12.x + w1.y * e12.y;
      if (w1e12 >= 0.0f) {
        v[0].a = 1.0f;
        count = 1;
        d = {-w1.x, -w1.y};
      } else {
        float d12_1 = w2.x * e12.x + w2.y * e12.y;
        if (d12_1 <= 0.0f) {
          v[0] = v[1];
          v[0].a = 1.0f;
          count = 1;
          d = {-w2.x, -w2.y};
        } else {
          float k = 1.0f / (d12_1 - w1e12);
          v[0].a = d12_1 * k;
          v[1].a = (-w1e12) * k;
          d = EdgeDirection(w1, w2, e12);
        }
      }
    } else {
      kpVec2 w1 = v[0].w, w2 = v[1].w, w3 = v[2].w;
      kpVec2 e12 = {w2.x - w1.x, w2.y - w1.y};
      kpVec2 e13 = {w3.x - w1.x, w3.y - w1.y};
      kpVec2 e23 = {w3.x - w2.x, w3.y - w2.y};
      float d12_1 = w2.x * e12.x + w2.y * e12.y;
      float d12_2 = -(w1.x * e12.x + w1.y * e12.y);
      float d13_1 = w3.x * e13.x + w3.y * e13.y;
      float d13_2 = -(w1.x * e13.x + w1.y * e13.y);
      float d23_1 = w3.x * e23.x + w3.y * e23.y;
      float d23_2 = -(w2.x * e23.x + w2.y * e23.y);
      // Each d123 term is the signed area of the sub-triangle opposite one vertex, times the
      // orientation n, so all are positive when the origin is inside. The tests below pick the
      // vertex or edge region holding the origin and move the kept vertices to the front.
      float n = kpCross(e12, e13);
      float d123_1 = n * kpCross(w2, w3);
      float d123_2 = n * kpCross(w3, w1);
      float d123_3 = n * kpCross(w1, w2);

      if (d12_2 <= 0.0f && d13_2 <= 0.0f) {
        v[0].a = 1.0f;
        count = 1;
        d = {-w1.x, -w1.y};
      } else if (d12_1 > 0.0f && d12_2 > 0.0f && d123_3 <= 0.0f) {
        float k = 1.0f / (d12_1 + d12_2);
        v[0].a = d12_1 * k;
        v[1].a = d12_2 * k;
        count = 2;
        d = EdgeDirection(w1, w2, e12);
      } else if (d13_1 > 0.0f && d13_2 > 0.0f && d123_2 <= 0.0f) {
        float k = 1.0f / (d13_1 + d13_2);
        v[0].a = d13_1 * k;
        v[2].a = d13_2 * k;
        v[1] = v[2];
        count = 2;
        d = EdgeDirection(w1, w3, e13);
      } else if (d12_1 <= 0.0f && d23_2 <= 0.0f) {
        v[0] = v[1];
        v[0].a = 1.0f;
        count = 1;
        d = {-w2.x, -w2.y};
      } else if (d13_1 <= 0.0f && d23_1 <= 0.0f) {
        v[0] = v[2];
        v[0].a = 1.0f;
        count = 1;
        d = {-w3.x, -w3.y};
      } else if (d23_1 > 0.0f && d23_2 > 0.0f && d123_1 <= 0.0f) {
        float k = 1.0f / (d23_1 + d23_2);
        v[1].a = d23_1 * k;
        v[2].a = d23_2 * k;
        v[0] = v[2];
        count = 2;
        d = EdgeDirection(w2, w3, e23);
      } else {
        // The origin is inside the triangle: the cores overlap.
        float k = 1.0f / ((d123_1 + d123_2) + d123_3);
        // Distance and normal stay zero from the initialized output.
        v[0].a = d123_1 * k;
        v[1].a = d123_2 * k;
        v[2].a = d123_3 * k;
        WriteCache(cache, v, 3);
        WitnessPoints(v, 3, &output.pointA, &output.pointB);
        return output;
      }
    }

    if (d.x * d.x + d.y * d.y < kpTinySquaredLength) {
      // The origin lies on the simplex: the cores touch or overlap.
      WriteCache(cache, v, count);
      WitnessPoints(v, count, &output.pointA, &output.pointB);
      return output;
    }

    kpSimplexVertex vertex = {};
    // Supporting A along d and B along -d gives the support point of the Minkowski difference in
    // direction d.
    vertex.indexA = kpFindSupport(proxyA.points, proxyA.count, d);
    vertex.indexB = kpFindSupport(bLocal, proxyB.count, {-d.x, -d.y});
    vertex.wA = proxyA.points[vertex.indexA];
    vertex.wB = bLocal[vertex.indexB];
    vertex.w = {vertex.wA.x - vertex.wB.x, vertex.wA.y - vertex.wB.y};
    vertex.a = -1.0f;
    ++iteration;

    // A repeated support pair means no progress: the simplex is final.
    bool duplicate = false;
    for (int i = 0; i < saveCount; ++i) {
      if (vertex.indexA == savedA[i] && vertex.indexB == savedB[i]) {
        duplicate = true;
        break;
      }
    }
    if (duplicate) break;
    // Reduction leaves at most two vertices, so the new one fits in slot count.
    v[count] = vertex;
    ++count;
  }

  // d points from the simplex toward the origin, along wB - wA, so the normal points from A toward
  // B. It stays zero when d is tiny.
  float dd = d.x * d.x + d.y * d.y;
  if (dd > kpTinySquaredLength) {
    float inv = 1.0f / kpSqrt(dd);
    output.normal = {d.x * inv, d.y * inv};
  }

  WitnessPoints(v, count, &output.pointA, &output.pointB);
  // If the iteration cap stops the loop right after a third vertex is added, the simplex stays a
  // triangle and the distance stays zero.
  if (count < 3) {
    float dx = output.pointB.x - output.pointA.x;
    float dy = output.pointB.y - output.pointA.y;
    output.distance = kpSqrt(dx * dx + dy * dy);
  }
  // The final simplex is written back so the next call with this cache warm starts from it.
  WriteCache(cache, v, count);
  output.iterations = iteration;
  output.simplexCount = simplexCount;

  if (input->useRadii) {
    float rA = proxyA.radius, rB = proxyB.radius;
    float distance = (output.distance - rA) - rB;
    output.distance = distance < 0.0f ? 0.0f : distance;
    output.pointA = {output.pointA.x + rA * output.normal.x, output.pointA.y + rA * output.normal.y};
    output.pointB = {output.pointB.x - rB * output.normal.x, output.pointB.y - rB * output.normal.y};
  }
  return output;
}

kpCastOutput kpCastShape(const kpShapeCastPairInput* input) {
  kpCastOutput output = {};
  float s = kpLinearSlop();
  float tolerance = 0.25f * s;
  float radiusA = input->proxyA.radius, radiusB = input->proxyB.radius;
  // target is the larger of slop and radiusA + radiusB - slop. Example: slop 0.005 with radii 0.1
  // and 0.2 gives 0.295.
  float target = s > (radiusA + radiusB) - s ? s : (radiusA + radiusB) - s;

  kpDistanceInput distanceInput = {};
  distanceInput.proxyA = input->proxyA;
  distanceInput.proxyB = input->proxyB;
  distanceInput.transform = input->transform;
  distanceInput.useRadii = false;
  kpSimplexCache cache = {};
  float fraction = 0.0f;
  kpVec2 translation = input->translationB;
  kpVec2 p0 = input->transform.p;

  for (int iteration = 0; iteration < 20; ++iteration) {
    kpDistanceOutput distance = kpComputeShapeDistance(&distanceInput, &cache, nullptr, 0);
    kpVec2 n = distance.normal;

    if (distance.distance < target + tolerance) {
      if (iteration > 0) {
        output.normal = n;
        output.point = {distance.pointA.x + radiusA * n.x, distance.pointA.y + radiusA * n.y};
        output.fraction = fraction;
        output.iterations = iteration + 1;
        output.hit = true;
        return output;
      }
      // The shapes are already within target at the start. With canEncroach and a gap over two
      // slops, target drops one slop below the current distance so B may still advance. Otherwise
      // an initial overlap is reported at fraction 0, with a zero normal and the midpoint of the
      // two surface points.
      if (input->canEncroach && distance.distance > 2.0f * s) {
        target = distance.distance - s;
      } else {
        kpVec2 pA = distance.pointA, pB = distance.pointB;
        output.normal = {0.0f, 0.0f};
        output.point = {0.5f * (pA.x + radiusA * n.x) + 0.5f * (pB.x - radiusB * n.x),
                        0.5f * (pA.y + radiusA * n.y) + 0.5f * (pB.y - radiusB * n.y)};
        output.fraction = 0.0f;
        output.iterations = 1;
        output.hit = true;
        return output;
      }
    }

    float denominator = n.x * translation.x + n.y * translation.y;
    // denominator is the closing speed along the normal per unit fraction. Zero or positive means
    // B is not approaching, which is a miss.
    if (denominator >= 0.0f) {
      kpCastOutput miss = {};
      miss.iterations = iteration + 1;
      return miss;
    }

    // The fraction advances by the gap to target divided by the closing speed, both negative.
    // Example: distance 1, target 0.295 and denominator -2 advance the fraction by 0.3525.
    fraction = fraction + (target - distance.distance) / denominator;
    if (fraction >= input->maxFraction) {
      kpCastOutput miss = {};
      miss.iterations = iteration + 1;
      return miss;
    }

    // Only B's position moves, along translation from its start. Rotation is kept.
    distanceInput.transform.p = {fraction * translation.x + p0.x, fraction * translation.y + p0.y};
  }

  // Reaching 20 iterations is reported as a miss, with hit left false.
  output.iterations = 20;
  return output;
}

kpTransform kpGetSweepTransform(const kpSweep* sweep, float time) {
  float u = 1.0f - time;
  kpTransform xf;
  // Center and rotation components are interpolated linearly from (c1, q1) at time 0 to (c2, q2)
  // at time 1. The rotation is renormalized, and the position is shifted so that localCenter lands
  // on the interpolated center.
  xf.p = {sweep->c2.x * time + sweep->c1.x * u, sweep->c2.y * time + sweep->c1.y * u};
  kpRot q = {sweep->q1.c * u + sweep->q2.c * time, sweep->q1.s * u + sweep->q2.s * time};
  xf.q = kpNormalizeRot(q);
  kpVec2 offset = kpRotateVector(xf.q, sweep->localCenter);
  xf.p = {xf.p.x - offset.x, xf.p.y - offset.y};
  return xf;
}
