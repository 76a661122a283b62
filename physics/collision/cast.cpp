// Ray casts and shape casts against one shape in its own frame.
#include <cfloat>

#include "physics/collision.h"
#include "physics/core/core.h"

namespace {

// Reports a hit at the ray origin. The output starts zeroed, so the fraction and the normal stay
// zero. Used when the ray starts inside the shape.
kpCastOutput HitAtOrigin(kpVec2 origin) {
  kpCastOutput output = {};
  output.point = origin;
  output.hit = true;
  return output;
}

// Shape A sits at the identity because every cast here is in the shape's own frame. Only the input
// proxy moves, by input.translation.
kpCastOutput CastShapeProxy(const kpShapeProxy& proxyA, const kpShapeCastInput& input) {
  kpShapeCastPairInput pair = {};
  pair.proxyA = proxyA;
  pair.proxyB = input.proxy;
  pair.transform = kpTransform_identity;
  pair.translationB = input.translation;
  pair.maxFraction = input.maxFraction;
  pair.canEncroach = input.canEncroach;
  return kpCastShape(&pair);
}

}  // namespace

kpCastOutput kpCastRayCircle(const kpCircle& shape, const kpRayCastInput& input) {
  kpVec2 p = shape.center;
  float radius = shape.radius;
  // s is the origin relative to the center. u is the unit direction and length is the translation
  // length, so the tests below work in distance units rather than fractions.
  kpVec2 s = {input.origin.x - p.x, input.origin.y - p.y};
  float rr = radius * radius;
  float length;
  kpVec2 u = kpNormalizeWithLength(input.translation, &length);

  // A ray that starts inside reports the origin; otherwise it misses.
  bool startsInside = s.x * s.x + s.y * s.y < rr;
  if (length == 0.0f) return startsInside ? HitAtOrigin(input.origin) : kpCastOutput{};

  // t is the distance along u to the point on the ray's line nearest the center, and m is that
  // point relative to the center. If m is farther than the radius, the line misses.
  float t = -(s.x * u.x + s.y * u.y);
  kpVec2 m = {t * u.x + s.x, t * u.y + s.y};
  float cc = m.x * m.x + m.y * m.y;
  if (cc > rr) return kpCastOutput{};

  // f is the distance to the entry point. A negative f means the entry lies behind the origin.
  // Example: origin (-5, 0), unit circle at the origin, translation (10, 0): t = 5, cc = 0, f = 4,
  // fraction 0.4, normal (-1, 0).
  float f = t - kpSqrt(rr - cc);
  if (f < 0.0f || f > input.maxFraction * length) {
    return startsInside ? HitAtOrigin(input.origin) : kpCastOutput{};
  }

  kpVec2 h = {u.x * f + s.x, u.y * f + s.y};
  kpCastOutput output = {};
  output.fraction = f / length;
  output.normal = kpNormalize(h);
  output.point = {output.normal.x * radius + p.x, output.normal.y * radius + p.y};
  output.hit = true;
  return output;
}

kpCastOutput kpCastRayCapsule(const kpCapsule& shape, const kpRayCastInput& input) {
  kpVec2 e1 = shape.center1, e2 = shape.center2;
  float radius = shape.radius;
  float capsuleLength;
  kpVec2 a = kpNormalizeWithLength({e2.x - e1.x, e2.y - e1.y}, &capsuleLength);
  // A core shorter than FLT_EPSILON is cast as a circle at center1.
  if (capsuleLength == 0.0f || capsuleLength < FLT_EPSILON) {
    return kpCastRayCircle({e1, radius}, input);
  }

  // q is the origin relative to center1, qa is its position along the unit axis a, and qp is its
  // offset from the axis line.
  kpVec2 q = {input.origin.x - e1.x, input.origin.y - e1.y};
  float qa = q.x * a.x + q.y * a.y;
  kpVec2 qp = {-qa * a.x + q.x, -qa * a.y + q.y};

  // Inside the infinite slab the ray either starts inside or hits a cap.
  if (qp.x * qp.x + qp.y * qp.y < radius * radius) {
    // Within radius of the axis but past an end, only that end's cap can be hit. Between the ends,
    // the origin is inside.
    if (qa < 0.0f) return kpCastRayCircle({e1, radius}, input);
    if (qa > capsuleLength) return kpCastRayCircle({e2, radius}, input);
    return HitAtOrigin(input.origin);
  }

  kpVec2 n = {a.y, -a.x};
  float rayLength;
  kpVec2 u = kpNormalizeWithLength(input.translation, &rayLength);
  // den is the cross product of u with the axis. Near zero the ray runs parallel to the sides, and
  // since the origin is outside the slab, it can reach neither the sides nor the caps.
  float den = -a.x * u.y + u.x * a.y;
  if (-FLT_EPSILON < den && den < FLT_EPSILON) return kpCastOutput{};

  // k1 and k2 are the origin relative to the side lines through center1 + radius*n and center1 -
  // radius*n, whose outward normals are n and -n.
  kpVec2 k1 = {q.x - radius * n.x, q.y - radius * n.y};
  kpVec2 k2 = {q.x + radius * n.x, q.y + radius * n.y};
  float inv = 1.0f / den;
  // Crossing k + s2*u = s1*a with a gives the distance along the ray to each side line. The nearer
  // line is the side entered first, and its outward normal is kept.
  float s21 = (a.x * k1.y - k1.x * a.y) * inv;
  float s22 = (a.x * k2.y - k2.x * a.y) * inv;
  float s2;
  kpVec2 k;
  if (s21 < s22) {
    s2 = s21;
    k = k1;
  } else {
    s2 = s22;
    k = k2;
    n = {-n.x, -n.y};
  }

  if (s2 < 0.0f || s2 > input.maxFraction * rayLength) return kpCastOutput{};

  // s1 is where the hit falls along the axis. Outside [0, capsuleLength] the side is missed and
  // only that end's cap can be met.
  float s1 = (-k.x * u.y + u.x * k.y) * inv;
  if (s1 < 0.0f) return kpCastRayCircle({e1, radius}, input);
  if (s1 > capsuleLength) return kpCastRayCircle({e2, radius}, input);

  float w = s1 / capsuleLength;
  kpCastOutput output = {};
  output.fraction = s2 / rayLength;
  output.normal = n;
  output.point = {(1.0f - w) * e1.x + w * e2.x + radius * n.x, (1.0f - w) * e1.y + w * e2.y + radius * n.y};
  output.hit = true;
  return output;
}

kpCastOutput kpCastRaySegment(const kpSegment& shape, const kpRayCastInput& input, bool oneSided) {
  kpVec2 p1 = shape.point1, p2 = shape.point2;
  kpVec2 origin = input.origin, d = input.translation;
  // A one-sided segment rejects origins with a negative cross product, that is, on the left of
  // point1 to point2. Only rays from the right side or from the line itself can hit.
  if (oneSided) {
    kpVec2 r = {origin.x - p1.x, origin.y - p1.y};
    kpVec2 e = {p2.x - p1.x, p2.y - p1.y};
    if (kpCross(r, e) < 0.0f) return kpCastOutput{};
  }

  float length;
  kpVec2 e = kpNormalizeWithLength({p2.x - p1.x, p2.y - p1.y}, &length);
  if (length == 0.0f) return kpCastOutput{};
  kpVec2 n = {e.y, -e.x};

  kpVec2 toP1 = {p1.x - origin.x, p1.y - origin.y};
  // numerator is point1's offset from the origin along the right-hand normal n, and denominator is
  // the ray's rate along n. So t is already a fraction of the translation, and the negated range
  // test also rejects NaN.
  float numerator = n.x * toP1.x + n.y * toP1.y;
  float denominator = n.x * d.x + n.y * d.y;
  if (denominator == 0.0f) return kpCastOutput{};

  float t = numerator / denominator;
  if (!(0.0f <= t && t <= input.maxFraction)) return kpCastOutput{};

  kpVec2 p = {d.x * t + origin.x, d.y * t + origin.y};
  kpVec2 fromP1 = {p.x - p1.x, p.y - p1.y};
  float s = fromP1.x * e.x + fromP1.y * e.y;
  if (!(0.0f <= s && s <= length)) return kpCastOutput{};

  kpCastOutput output = {};
  output.fraction = t;
  output.point = p;
  // A positive numerator puts the origin on the -n side, so the normal is flipped to face the ray.
  output.normal = numerator > 0.0f ? kpVec2{-n.x, -n.y} : n;
  output.hit = true;
  return output;
}

kpCastOutput kpCastRayPolygon(const kpPolygon& shape, const kpRayCastInput& input) {
  // A rounded polygon becomes a shape cast of a zero-radius point proxy at the origin against the
  // polygon's rounded proxy.
  if (shape.radius != 0.0f) {
    kpShapeCastPairInput pair = {};
    pair.proxyA = kpMakeProxy(shape.vertices, shape.count, shape.radius);
    pair.proxyB = kpMakeProxy(&input.origin, 1, 0.0f);
    pair.transform = kpTransform_identity;
    pair.translationB = input.translation;
    pair.maxFraction = input.maxFraction;
    pair.canEncroach = false;
    return kpCastShape(&pair);
  }

  // Relative to the first vertex to keep precision far from the origin.
  kpVec2 w = shape.vertices[0];
  kpVec2 o = {input.origin.x - w.x, input.origin.y - w.y};
  kpVec2 d = input.translation;
  // [lower, upper] is the fraction interval still inside every face's half-plane. index remembers
  // the face that last raised lower.
  float lower = 0.0f, upper = input.maxFraction;
  int index = -1;
  int count = shape.count < KP_MAX_POLYGON_VERTICES ? shape.count : KP_MAX_POLYGON_VERTICES;
  for (int i = 0; i < count; ++i) {
    kpVec2 n = shape.normals[i];
    kpVec2 v = {shape.vertices[i].x - w.x, shape.vertices[i].y - w.y};
    kpVec2 r = {v.x - o.x, v.y - o.y};
    float numerator = n.x * r.x + n.y * r.y;
    float denominator = n.x * d.x + n.y * d.y;
    if (denominator == 0.0f) {
      if (numerator < 0.0f) return kpCastOutput{};
    } else if (denominator < 0.0f && numerator < lower * denominator) {
      lower = numerator / denominator;
      index = i;
    } else if (denominator > 0.0f && numerator < upper * denominator) {
      upper = numerator / denominator;
    }
    if (upper < lower) return kpCastOutput{};
  }

  // No face raises lower only when the origin is inside or on every face's half-plane, so the ray
  // starts inside.
  if (index < 0) return HitAtOrigin(input.origin);
  kpCastOutput output = {};
  output.fraction = lower;
  output.normal = shape.normals[index];
  output.point = {d.x * lower + input.origin.x, d.y * lower + input.origin.y};
  output.hit = true;
  return output;
}

kpCastOutput kpCastShapeCircle(const kpCircle& shape, const kpShapeCastInput& input) {
  return CastShapeProxy(kpMakeProxy(&shape.center, 1, shape.radius), input);
}

kpCastOutput kpCastShapeCapsule(const kpCapsule& shape, const kpShapeCastInput& input) {
  // Capsules and segments become two-point proxies, with the capsule radius or zero.
  kpVec2 points[2] = {shape.center1, shape.center2};
  return CastShapeProxy(kpMakeProxy(points, 2, shape.radius), input);
}

kpCastOutput kpCastShapeSegment(const kpSegment& shape, const kpShapeCastInput& input) {
  kpVec2 points[2] = {shape.point1, shape.point2};
  return CastShapeProxy(kpMakeProxy(points, 2, 0.0f), input);
}

kpCastOutput kpCastShapePolygon(const kpPolygon& shape, const kpShapeCastInput& input) {
  return CastShapeProxy(kpMakeProxy(shape.vertices, shape.count, shape.radius), input);
}
