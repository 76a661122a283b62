// Shape geometry: polygon builders, mass properties, bounds, point tests and
// validity predicates.
#include "physics/collision.h"
#include "physics/core/core.h"

namespace {

// Float constants: kThreePi is the divisor for the half-disc offset in the capsule inertia, and
// kOneThird and kOneTwelfth let the triangle sums multiply where the formulas divide.
constexpr float kPi = 3.1415927f;
constexpr float kThreePi = 9.424778f;
constexpr float kOneThird = 0.33333334f;
constexpr float kOneTwelfth = 0.083333336f;
// Pushes a rounded polygon's corners out so the sharp area approximates the rounded one.
constexpr float kRoundingPushOut = 1.412f;

// Polygon counts above the array size would index past it; valid polygons
// never reach the bound.
int UsableCount(int count) { return count < KP_MAX_POLYGON_VERTICES ? count : KP_MAX_POLYGON_VERTICES; }

// Fills normals and centroid from the first count vertices.
void FinishPolygon(kpPolygon* polygon) {
  // Each normal is its edge turned clockwise and normalised. For the counter-clockwise edge from
  // (0,0) to (1,0) that gives (0,-1), which points outward, as in kpMakeBox.
  int count = polygon->count;
  for (int i = 0; i < count; ++i) {
    // The last edge wraps back to vertex 0 to close the loop.
    int j = i + 1 < count ? i + 1 : 0;
    kpVec2 edge = {polygon->vertices[j].x - polygon->vertices[i].x, polygon->vertices[j].y - polygon->vertices[i].y};
    polygon->normals[i] = kpNormalize({edge.y, -edge.x});
  }
  polygon->centroid = kpComputePolygonCentroid(polygon->vertices, count);
}

// A bound moved by a radius in double and rounded to float once.
float LowerBound(float x, double radius) { return static_cast<float>(static_cast<double>(x) - radius); }
float UpperBound(float x, double radius) { return static_cast<float>(static_cast<double>(x) + radius); }

// A square of half side radius around the transformed centre; the radius may already include a
// margin.
kpAABB CircleBounds(const kpCircle& shape, const kpTransform& transform, double radius) {
  kpVec2 p = kpTransformPoint(transform, shape.center);
  return {{LowerBound(p.x, radius), LowerBound(p.y, radius)}, {UpperBound(p.x, radius), UpperBound(p.y, radius)}};
}

// The caps are the extreme points, so the box of the two transformed centres widened by the radius
// on every side covers the capsule.
kpAABB CapsuleBounds(const kpCapsule& shape, const kpTransform& transform, double radius) {
  kpVec2 v1 = kpTransformPoint(transform, shape.center1);
  kpVec2 v2 = kpTransformPoint(transform, shape.center2);
  kpVec2 lower = kpMin(v1, v2);
  kpVec2 upper = kpMax(v1, v2);
  return {{LowerBound(lower.x, radius), LowerBound(lower.y, radius)},
          {UpperBound(upper.x, radius), UpperBound(upper.y, radius)}};
}

// The box of all transformed vertices widened by the radius, which carries the polygon's rounding
// plus any margin.
kpAABB PolygonBounds(const kpPolygon& shape, const kpTransform& transform, double radius) {
  kpVec2 lower = kpTransformPoint(transform, shape.vertices[0]);
  kpVec2 upper = lower;
  int count = UsableCount(shape.count);
  for (int i = 1; i < count; ++i) {
    kpVec2 v = kpTransformPoint(transform, shape.vertices[i]);
    lower = kpMin(lower, v);
    upper = kpMax(upper, v);
  }
  return {{LowerBound(lower.x, radius), LowerBound(lower.y, radius)},
          {UpperBound(upper.x, radius), UpperBound(upper.y, radius)}};
}

// A segment has no radius, so only the margin widens it, and here in float rather than double.
kpAABB FatSegmentBounds(const kpSegment& shape, const kpTransform& transform, float margin) {
  kpVec2 v1 = kpTransformPoint(transform, shape.point1);
  kpVec2 v2 = kpTransformPoint(transform, shape.point2);
  kpVec2 lower = kpMin(v1, v2);
  kpVec2 upper = kpMax(v1, v2);
  return {{lower.x - margin, lower.y - margin}, {upper.x + margin, upper.y + margin}};
}

}  // namespace

// ---- Polygon builders -----------------------------------------------------------------

kpVec2 kpComputePolygonCentroid(const kpVec2* vertices, int count) {
  // Fan triangulation from vertex 0: each triangle adds its signed area and its centroid offset
  // (e1+e2)/3 weighted by that area. Triangle (0,0),(1,0),(0,1): a = 0.5, f = 1/6, sx = sy = 1/6,
  // inv = 2, giving (1/3, 1/3).
  kpVec2 origin = vertices[0];
  float area = 0.0f;
  float sx = 0.0f, sy = 0.0f;
  // Triangle order is fixed: the sums are part of the simulation.
  for (int i = 1; i < count - 1; ++i) {
    kpVec2 e1 = {vertices[i].x - origin.x, vertices[i].y - origin.y};
    kpVec2 e2 = {vertices[i + 1].x - origin.x, vertices[i + 1].y - origin.y};
    float a = (e1.x * e2.y - e1.y * e2.x) * 0.5f;
    float f = a * kOneThird;
    sx = sx + (e1.x + e2.x) * f;
    sy = sy + (e1.y + e2.y) * f;
    area = area + a;
  }
  // Clockwise input makes the area and both sums negative together, so the quotient is the same
  // for either winding.
  float inv = 1.0f / area;
  return {sx * inv + origin.x, sy * inv + origin.y};
}

kpPolygon kpMakePolygon(const kpHull& hull, float radius) {
  // Fewer than three hull points give a square of half width 0.5, and the requested radius is
  // dropped.
  if (hull.count < 3) return kpMakeSquare(0.5f);
  kpPolygon polygon = {};
  int count = UsableCount(hull.count);
  for (int i = 0; i < count; ++i) polygon.vertices[i] = hull.points[i];
  // The radius is only stored; vertices stay on the hull, so the rounded shape reaches radius
  // beyond them.
  polygon.radius = radius;
  polygon.count = count;
  FinishPolygon(&polygon);
  return polygon;
}

kpPolygon kpMakeOffsetRoundedPolygon(const kpHull& hull, kpVec2 position, kpRot rotation, float radius) {
  if (hull.count < 3) return kpMakeSquare(0.5f);
  kpPolygon polygon = {};
  kpTransform transform = {position, rotation};
  int count = UsableCount(hull.count);
  // Points are moved into the offset frame first, so the normals and centroid FinishPolygon
  // derives are in that frame too.
  for (int i = 0; i < count; ++i) polygon.vertices[i] = kpTransformPoint(transform, hull.points[i]);
  polygon.radius = radius;
  polygon.count = count;
  FinishPolygon(&polygon);
  return polygon;
}

kpPolygon kpMakeOffsetPolygon(const kpHull& hull, kpVec2 position, kpRot rotation) {
  return kpMakeOffsetRoundedPolygon(hull, position, rotation, 0.0f);
}

// Counter-clockwise corners with normals written out directly; they equal what FinishPolygon would
// compute, and the centroid of a symmetric box is the origin.
kpPolygon kpMakeBox(float halfWidth, float halfHeight) {
  kpPolygon box = {};
  box.count = 4;
  box.vertices[0] = {-halfWidth, -halfHeight};
  box.vertices[1] = {halfWidth, -halfHeight};
  box.vertices[2] = {halfWidth, halfHeight};
  box.vertices[3] = {-halfWidth, halfHeight};
  box.normals[0] = {0.0f, -1.0f};
  box.normals[1] = {1.0f, 0.0f};
  box.normals[2] = {0.0f, 1.0f};
  box.normals[3] = {-1.0f, 0.0f};
  box.radius = 0.0f;
  box.centroid = {0.0f, 0.0f};
  return box;
}

kpPolygon kpMakeSquare(float halfWidth) { return kpMakeBox(halfWidth, halfWidth); }

// Only the radius changes, so the rounded box extends radius beyond the given half extents.
kpPolygon kpMakeRoundedBox(float halfWidth, float halfHeight, float radius) {
  kpPolygon box = kpMakeBox(halfWidth, halfHeight);
  box.radius = radius;
  return box;
}

// The box is symmetric about its centre, so the centroid is the centre itself and needs no
// summing.
kpPolygon kpMakeOffsetRoundedBox(float halfWidth, float halfHeight, kpVec2 center, kpRot rotation, float radius) {
  kpTransform xf = {center, rotation};
  kpPolygon box = {};
  box.count = 4;
  box.vertices[0] = kpTransformPoint(xf, {-halfWidth, -halfHeight});
  box.vertices[1] = kpTransformPoint(xf, {halfWidth, -halfHeight});
  box.vertices[2] = kpTransformPoint(xf, {halfWidth, halfHeight});
  box.vertices[3] = kpTransformPoint(xf, {-halfWidth, halfHeight});
  // The full rotation formula, so a product with a zero component still
  // decides the sign of a zero.
  box.normals[0] = kpRotateVector(rotation, {0.0f, -1.0f});
  box.normals[1] = kpRotateVector(rotation, {1.0f, 0.0f});
  box.normals[2] = kpRotateVector(rotation, {0.0f, 1.0f});
  box.normals[3] = kpRotateVector(rotation, {-1.0f, 0.0f});
  box.radius = radius;
  box.centroid = center;
  return box;
}

kpPolygon kpMakeOffsetBox(float halfWidth, float halfHeight, kpVec2 center, kpRot rotation) {
  return kpMakeOffsetRoundedBox(halfWidth, halfHeight, center, rotation, 0.0f);
}

// Vertices and centroid get the full transform; normals are directions and only rotate. Radius and
// count are kept.
kpPolygon kpTransformPolygon(const kpTransform& transform, const kpPolygon& polygon) {
  kpPolygon p = polygon;
  int count = UsableCount(p.count);
  for (int i = 0; i < count; ++i) {
    p.vertices[i] = kpTransformPoint(transform, p.vertices[i]);
    p.normals[i] = kpRotateVector(transform.q, p.normals[i]);
  }
  p.centroid = kpTransformPoint(transform, p.centroid);
  return p;
}

// ---- Mass -------------------------------------------------------------------------------

kpMassData kpComputeCircleMass(const kpCircle& shape, float density) {
  // Mass is density times pi r², and inertia 0.5 m r² is about the circle's centre, which is also
  // the returned centre.
  float rr = shape.radius * shape.radius;
  kpMassData massData;
  massData.mass = (density * kPi) * rr;
  massData.center = shape.center;
  massData.rotationalInertia = (0.5f * massData.mass) * rr;
  return massData;
}

// Two half discs form one full disc of mass pi r² density, plus a rectangle length by 2r. Radius
// 1, length 2, density 1: pi + 4, about 7.14.
kpMassData kpComputeCapsuleMass(const kpCapsule& shape, float density) {
  float radius = shape.radius;
  float rr = radius * radius;
  kpVec2 p1 = shape.center1, p2 = shape.center2;
  kpVec2 d = {p2.x - p1.x, p2.y - p1.y};
  float length = kpSqrt(d.x * d.x + d.y * d.y);

  float circleMass = ((kPi * radius) * radius) * density;
  float boxMass = ((radius + radius) * length) * density;

  kpMassData massData;
  massData.mass = circleMass + boxMass;
  massData.center = {(p2.x + p1.x) * 0.5f, (p2.y + p1.y) * 0.5f};

  // Each half disc sits lc beyond its end of the core (4r / 3pi).
  float lc = (radius * 4.0f) / kThreePi;
  float h = length * 0.5f;
  // 0.5 r² is the disc about its own centre; h² and 2h·lc move each half disc out to its end of
  // the core.
  float circleInertia = ((0.5f * rr + h * h) + lc * (h + h)) * circleMass;
  // Rectangle inertia m(w² + l²)/12 with width w = 2r, hence 4r².
  float boxInertia = ((4.0f * rr + length * length) * boxMass) / 12.0f;
  massData.rotationalInertia = circleInertia + boxInertia;
  return massData;
}

kpMassData kpComputePolygonMass(const kpPolygon& shape, float density) {
  // One vertex is treated as a circle and two as a capsule, both with the polygon's radius.
  if (shape.count == 1) {
    kpCircle circle = {shape.vertices[0], shape.radius};
    return kpComputeCircleMass(circle, density);
  }
  if (shape.count == 2) {
    kpCapsule capsule = {shape.vertices[0], shape.vertices[1], shape.radius};
    return kpComputeCapsuleMass(capsule, density);
  }

  int count = UsableCount(shape.count);
  kpVec2 w[KP_MAX_POLYGON_VERTICES] = {};
  float radius = shape.radius;
  // Each vertex moves outward along the bisector of its previous (j) and next (i) edge normals,
  // scaled by the radius times the push-out factor.
  if (radius > 0.0f) {
    float s = radius * kRoundingPushOut;
    for (int i = 0; i < count; ++i) {
      int j = i == 0 ? count - 1 : i - 1;
      kpVec2 mid = kpNormalize({shape.normals[j].x + shape.normals[i].x, shape.normals[j].y + shape.normals[i].y});
      w[i] = {mid.x * s + shape.vertices[i].x, mid.y * s + shape.vertices[i].y};
    }
  } else {
    for (int i = 0; i < count; ++i) w[i] = shape.vertices[i];
  }

  kpVec2 r = w[0];
  float area = 0.0f;
  float sx = 0.0f, sy = 0.0f;
  float inertia = 0.0f;
  // The same fan as the centroid, adding each triangle's second moment about w[0], D/12 times the
  // summed squared coordinates.
  for (int i = 1; i < count - 1; ++i) {
    kpVec2 e1 = {w[i].x - r.x, w[i].y - r.y};
    kpVec2 e2 = {w[i + 1].x - r.x, w[i + 1].y - r.y};
    float D = e1.x * e2.y - e1.y * e2.x;
    float a = 0.5f * D;
    area = area + a;
    float f = a * kOneThird;
    sx = sx + (e1.x + e2.x) * f;
    sy = sy + (e1.y + e2.y) * f;
    float intx2 = (e1.x * e1.x + e2.x * e1.x) + e2.x * e2.x;
    float inty2 = (e1.y * e1.y + e2.y * e1.y) + e2.y * e2.y;
    inertia = inertia + (D * kOneTwelfth) * (intx2 + inty2);
  }

  kpMassData massData;
  massData.mass = density * area;
  // ox and oy are the centroid's offset from the reference vertex w[0].
  float inv = 1.0f / area;
  float ox = sx * inv, oy = sy * inv;
  massData.center = {r.x + ox, r.y + oy};
  // Shift the inertia from the reference vertex to the centre of mass.
  massData.rotationalInertia = density * inertia - (ox * ox + oy * oy) * massData.mass;
  return massData;
}

// ---- Bounds -------------------------------------------------------------------------------

kpAABB kpComputeCircleBounds(const kpCircle& shape, const kpTransform& transform) {
  // Adding 0.0 in double makes a negative zero radius positive before the bounds use it.
  return CircleBounds(shape, transform, static_cast<double>(shape.radius) + 0.0);
}

kpAABB kpComputeCapsuleBounds(const kpCapsule& shape, const kpTransform& transform) {
  return CapsuleBounds(shape, transform, static_cast<double>(shape.radius) + 0.0);
}

kpAABB kpComputePolygonBounds(const kpPolygon& shape, const kpTransform& transform) {
  return PolygonBounds(shape, transform, static_cast<double>(shape.radius) + 0.0);
}

kpAABB kpComputeSegmentBounds(const kpSegment& shape, const kpTransform& transform) {
  kpVec2 v1 = kpTransformPoint(transform, shape.point1);
  kpVec2 v2 = kpTransformPoint(transform, shape.point2);
  kpVec2 lower = kpMin(v1, v2);
  kpVec2 upper = kpMax(v1, v2);
  // Adding zero turns a negative zero upper bound into a positive one.
  return {lower, {upper.x + 0.0f, upper.y + 0.0f}};
}

// Margin and shape radius are summed in double so each bound is rounded once. Segments and chain
// segments widen by the margin alone, and any other type gives a zero box.
kpAABB kpComputeFatGeometryAABB(int type, const kpShapeGeometry& geometry, const kpTransform& transform, float margin) {
  double m = static_cast<double>(margin);
  switch (type) {
    case kpCircleShape:
      return CircleBounds(geometry.circle, transform, m + static_cast<double>(geometry.circle.radius));
    case kpCapsuleShape:
      return CapsuleBounds(geometry.capsule, transform, m + static_cast<double>(geometry.capsule.radius));
    case kpSegmentShape:
      return FatSegmentBounds(geometry.segment, transform, margin);
    case kpPolygonShape:
      return PolygonBounds(geometry.polygon, transform, m + static_cast<double>(geometry.polygon.radius));
    case kpChainSegmentShape:
      return FatSegmentBounds(geometry.chainSegment.segment, transform, margin);
    default:
      return {{0.0f, 0.0f}, {0.0f, 0.0f}};
  }
}

// ---- Point tests --------------------------------------------------------------------------

bool kpPointInCircle(const kpCircle& shape, kpVec2 point) {
  // Points exactly on the circle count as inside.
  float dx = shape.center.x - point.x;
  float dy = shape.center.y - point.y;
  return dx * dx + dy * dy <= shape.radius * shape.radius;
}

bool kpPointInCapsule(const kpCapsule& shape, kpVec2 point) {
  kpVec2 p1 = shape.center1;
  kpVec2 d = {shape.center2.x - p1.x, shape.center2.y - p1.y};
  float dd = d.x * d.x + d.y * d.y;
  // Coincident centres would make dd zero in the projection below, so the capsule is tested as a
  // circle.
  if (dd == 0.0f) {
    kpCircle circle = {p1, shape.radius};
    return kpPointInCircle(circle, point);
  }
  // Projects the point onto the core segment and clamps to its ends. Centres (0,0),(2,0), point
  // (3,1): t = 1.5 clamps to 1, q = (2,0), squared distance 2, inside when r² ≥ 2.
  float t = ((point.x - p1.x) * d.x + (point.y - p1.y) * d.y) / dd;
  t = kpClampFloat(t, 0.0f, 1.0f);
  kpVec2 q = {d.x * t + p1.x, d.y * t + p1.y};
  float dx = q.x - point.x;
  float dy = q.y - point.y;
  return dx * dx + dy * dy <= shape.radius * shape.radius;
}

bool kpPointInPolygon(const kpPolygon& shape, kpVec2 point) {
  // Compares the distance from the point to the polygon's core, built with radius 0 and radii off,
  // against the rounding radius.
  kpDistanceInput input = {};
  input.proxyA = kpMakeProxy(shape.vertices, shape.count, 0.0f);
  input.proxyB = kpMakeProxy(&point, 1, 0.0f);
  input.transform = kpTransform_identity;
  input.useRadii = false;
  // A zeroed cache makes the distance query start without any earlier simplex.
  kpSimplexCache cache = {};
  kpDistanceOutput output = kpComputeShapeDistance(&input, &cache, nullptr, 0);
  return output.distance <= shape.radius;
}

// ---- Validity -----------------------------------------------------------------------------

bool kpIsValidRay(const kpRayCastInput& input) {
  // maxFraction must be finite, non-negative and below kpHuge; a zero translation passes.
  return kpIsValidVec2(input.origin) && kpIsValidVec2(input.translation) && kpIsValidFloat(input.maxFraction) &&
         0.0f <= input.maxFraction && input.maxFraction < kpHuge();
}

bool kpIsValidCircle(const kpCircle& shape) {
  return kpIsValidVec2(shape.center) && kpIsValidFloat(shape.radius) && shape.radius >= 0.0f;
}

bool kpIsValidCapsule(const kpCapsule& shape) {
  return kpIsValidVec2(shape.center1) && kpIsValidVec2(shape.center2) && kpIsValidFloat(shape.radius) &&
         shape.radius >= 0.0f;
}

// Segments carry no radius, so only the two points are checked.
bool kpIsValidSegment(const kpSegment& shape) { return kpIsValidVec2(shape.point1) && kpIsValidVec2(shape.point2); }

bool kpIsValidChainSegment(const kpChainSegment& shape) {
  return kpIsValidVec2(shape.ghost1) && kpIsValidVec2(shape.segment.point1) && kpIsValidVec2(shape.segment.point2) &&
         kpIsValidVec2(shape.ghost2);
}

bool kpIsValidPolygon(const kpPolygon& shape) {
  // The count is range-checked before the loop, so the loop reads only entries inside the vertex
  // and normal arrays.
  if (shape.count < 1 || shape.count > KP_MAX_POLYGON_VERTICES) return false;
  if (!kpIsValidFloat(shape.radius) || shape.radius < 0.0f) return false;
  if (!kpIsValidVec2(shape.centroid)) return false;
  for (int i = 0; i < shape.count; ++i) {
    if (!kpIsValidVec2(shape.vertices[i]) || !kpIsValidVec2(shape.normals[i])) return false;
  }
  return true;
}
