// Queries against one shape placed at a transform: the ray, shape-cast and
// mover tests that the world queries, sensors and continuous collision run
// on each candidate, the shape's perimeters, and the public point test, ray
// cast and closest point of a shape, which record nothing.
#include <cstring>

#include "physics/collision/shape_proxy.h"
#include "physics/world/body.h"
#include "physics/world/shape.h"
#include "physics/world/world.h"

namespace {

// Pairs the world with the shape found in it, so the public queries below can read the shape's
// body transform.
struct ShapeRef {
  kpWorld* world;
  kpShape* shape;
};

// Resolves the world from the id's world0 field first, then looks the shape up in that world.
ShapeRef Lookup(kpShapeId shapeId) {
  kpWorld* world = kpGetWorld(shapeId.world0);
  return {world, kpGetShape(world, shapeId)};
}

// A shape is seen in its body's frame: p, q the transform the shape is
// placed at. Moves a point given in the caller's frame into the shape's.
kpVec2 IntoShapeFrame(kpVec2 v, kpTransform xf) {
  kpVec2 p = xf.p;
  kpRot q = xf.q;
  // This is the inverse rotation applied to v - p. Example: q at 90 degrees (c = 0, s = 1), p at
  // the origin, v = (1, 0) gives (0, -1).
  return {(v.y - p.y) * q.s + (v.x - p.x) * q.c, (v.y - p.y) * q.c + (v.x - p.x) * -q.s};
}

// Applies q to a vector in the shape frame, undoing the rotation in IntoShapeFrame. It is used for
// normals, which take no translation.
kpVec2 RotateBack(kpVec2 n, kpRot q) { return {n.x * q.c - n.y * q.s, n.x * q.s + n.y * q.c}; }

// Chain segments use the segment ray cast with its last argument set, and plain segments use it
// cleared. An unknown type returns a value-initialized output.
kpCastOutput RayCastByType(const kpShape* shape, const kpRayCastInput& input) {
  const kpShapeGeometry& g = shape->geometry;
  switch (shape->type) {
    case kpCircleShape:
      return kpCastRayCircle(g.circle, input);
    case kpCapsuleShape:
      return kpCastRayCapsule(g.capsule, input);
    case kpSegmentShape:
      return kpCastRaySegment(g.segment, input, false);
    case kpPolygonShape:
      return kpCastRayPolygon(g.polygon, input);
    case kpChainSegmentShape:
      return kpCastRaySegment(g.chainSegment.segment, input, true);
    default:
      return kpCastOutput{};
  }
}

// Euclidean distance between the two points.
float Length(kpVec2 a, kpVec2 b) {
  float dx = a.x - b.x;
  float dy = a.y - b.y;
  return kpSqrt(dx * dx + dy * dy);
}

}  // namespace

// ---- Against a shape at a transform ----------------------------------------------------------

kpCastOutput kpRayCastShape(const kpRayCastInput* input, const kpShape* shape, kpTransform transform) {
  // An out-of-range type returns the empty output at once, before any geometry is read or any
  // result is moved back.
  if (shape->type < 0 || shape->type >= kpShapeTypeCount) return kpCastOutput{};
  kpRot q = transform.q;
  kpVec2 p = transform.p;
  kpVec2 o = input->origin;
  kpVec2 t = input->translation;
  kpRayCastInput local;
  // The origin takes both the translation and the rotation into the shape frame. The translation
  // below is a direction, so it is only rotated.
  local.origin = {q.s * (o.y - p.y) + (o.x - p.x) * q.c, q.c * (o.y - p.y) + (o.x - p.x) * -q.s};
  local.translation = {q.s * t.y + t.x * q.c, q.c * t.y + t.x * -q.s};
  // A fraction of the translation does not change under a rigid transform, so it passes through
  // unchanged.
  local.maxFraction = input->maxFraction;

  kpCastOutput output = RayCastByType(shape, local);
  kpVec2 pt = output.point;
  // The normal is only rotated back, while the point is rotated and then offset by p. A miss still
  // comes back with its point moved to p.
  output.normal = RotateBack(output.normal, q);
  output.point = {pt.x * q.c - pt.y * q.s + p.x, pt.x * q.s + pt.y * q.c + p.y};
  return output;
}

kpCastOutput kpShapeCastShape(const kpShapeCastInput* input, const kpShape* shape, kpTransform transform) {
  // An empty proxy has nothing to cast and returns the empty output.
  if (input->proxy.count == 0) return kpCastOutput{};
  kpRot q = transform.q;
  kpVec2 p = transform.p;

  kpShapeCastInput local;
  // Zeroes the whole input, so proxy slots past count and any padding hold no stale stack bytes.
  memset(static_cast<void*>(&local), 0, sizeof(local));
  // A count above the array would read past it; valid proxies never reach it.
  int count = kpUsableProxyCount(input->proxy.count);
  for (int i = 0; i < count; ++i) local.proxy.points[i] = IntoShapeFrame(input->proxy.points[i], transform);
  local.proxy.count = count;
  local.proxy.radius = input->proxy.radius;
  kpVec2 t = input->translation;
  // The translation is a direction, so it is rotated only.
  local.translation = {t.y * q.s + t.x * q.c, t.y * q.c + t.x * -q.s};
  local.maxFraction = input->maxFraction;
  local.canEncroach = input->canEncroach;

  const kpShapeGeometry& g = shape->geometry;
  kpCastOutput output;
  switch (shape->type) {
    case kpCircleShape:
      output = kpCastShapeCircle(g.circle, local);
      break;
    case kpCapsuleShape:
      output = kpCastShapeCapsule(g.capsule, local);
      break;
    case kpSegmentShape:
      output = kpCastShapeSegment(g.segment, local);
      break;
    case kpPolygonShape:
      output = kpCastShapePolygon(g.polygon, local);
      break;
    case kpChainSegmentShape: {
      // One-sided: a proxy whose centroid starts behind the segment passes.
      kpVec2 k = local.proxy.points[0];
      // Averages the proxy points in the shape frame. Example: points (0, 0) and (2, 0) give the
      // centroid (1, 0).
      for (int i = 1; i < count; ++i) k = {k.x + local.proxy.points[i].x, k.y + local.proxy.points[i].y};
      float inv = 1.0f / float(local.proxy.count);
      k = {k.x * inv, k.y * inv};
      kpVec2 p1 = g.chainSegment.segment.point1;
      kpVec2 p2 = g.chainSegment.segment.point2;
      // This is cross(k - p1, p2 - p1). Example: with p1 = (0, 0), p2 = (1, 0) and k = (0.5, 1),
      // it gives -1 and returns no hit. With k = (0.5, -1), it gives 1 and the cast runs. A
      // centroid exactly on the line is cast.
      if ((k.x - p1.x) * (p2.y - p1.y) - (k.y - p1.y) * (p2.x - p1.x) < 0.0f) return kpCastOutput{};
      output = kpCastShapeSegment(g.chainSegment.segment, local);
      break;
    }
    default:
      return kpCastOutput{};
  }
  kpVec2 pt = output.point;
  output.normal = RotateBack(output.normal, q);
  output.point = {pt.x * q.c - pt.y * q.s + p.x, pt.x * q.s + pt.y * q.c + p.y};
  return output;
}

kpPlaneResult kpCollideMover(const kpCapsule* mover, const kpShape* shape, kpTransform transform) {
  // Only the two capsule centers move into the shape frame. The radius is unchanged by a rigid
  // transform.
  kpCapsule local = {IntoShapeFrame(mover->center1, transform), IntoShapeFrame(mover->center2, transform),
                     mover->radius};
  const kpShapeGeometry& g = shape->geometry;
  kpPlaneResult result;
  switch (shape->type) {
    case kpCircleShape:
      result = kpCollideMoverAndCircle(local, g.circle);
      break;
    case kpCapsuleShape:
      result = kpCollideMoverAndCapsule(local, g.capsule);
      break;
    case kpSegmentShape:
      result = kpCollideMoverAndSegment(local, g.segment);
      break;
    case kpPolygonShape:
      result = kpCollideMoverAndPolygon(local, g.polygon);
      break;
    case kpChainSegmentShape:
      result = kpCollideMoverAndSegment(local, g.chainSegment.segment);
      break;
    default:
      return kpPlaneResult{};
  }
  // Only a hit's normal is rotated back into the caller's frame. A miss keeps its plane as the
  // test returned it.
  if (result.hit) result.plane.normal = RotateBack(result.plane.normal, transform.q);
  return result;
}

// Circles give their diameter. Capsules give 2r plus the axis projected on the line: centers (-1,
// 0) and (1, 0) with r = 0.5 give 3 along (1, 0) and 1 along (0, 1). Segments give only their
// projected length, with no thickness.
float kpGetShapeProjectedPerimeter(const kpShape* shape, kpVec2 line) {
  const kpShapeGeometry& g = shape->geometry;
  switch (shape->type) {
    case kpCircleShape:
      return g.circle.radius * 2.0f;
    case kpCapsuleShape: {
      kpVec2 c1 = g.capsule.center1;
      kpVec2 c2 = g.capsule.center2;
      return g.capsule.radius * 2.0f + kpAbsFloat((c2.y - c1.y) * line.y + (c2.x - c1.x) * line.x);
    }
    case kpSegmentShape:
    case kpChainSegmentShape: {
      const kpSegment& s = shape->type == kpSegmentShape ? g.segment : g.chainSegment.segment;
      kpVec2 p1 = s.point1;
      kpVec2 p2 = s.point2;
      return kpAbsFloat((p2.x * line.x + p2.y * line.y) - (p1.x * line.x + p1.y * line.y));
    }
    case kpPolygonShape: {
      const kpPolygon& polygon = g.polygon;
      // Vertex 0 seeds both the smallest and the largest projection, so the loop starts at 1.
      // Example: a unit-half-width square along (1, 0) spans -1 to 1, which gives 2 + 2 * radius.
      float value = polygon.vertices[0].x * line.x + polygon.vertices[0].y * line.y;
      float smallest = value;
      float largest = value;
      int count = kpUsableProxyCount(polygon.count);
      for (int i = 1; i < count; ++i) {
        value = polygon.vertices[i].x * line.x + polygon.vertices[i].y * line.y;
        smallest = kpMinFloat(smallest, value);
        largest = kpMaxFloat(largest, value);
      }
      return polygon.radius * 2.0f + (largest - smallest);
    }
    default:
      return 0.0f;
  }
}

// 6.2831855 is 2 pi in float. Segments count both of their sides, which gives twice their length.
// Unknown types give 0.
float kpGetShapePerimeter(const kpShape* shape) {
  const kpShapeGeometry& g = shape->geometry;
  switch (shape->type) {
    case kpCircleShape:
      return 6.2831855f * g.circle.radius;
    case kpCapsuleShape:
      return 6.2831855f * g.capsule.radius + 2.0f * Length(g.capsule.center1, g.capsule.center2);
    case kpSegmentShape:
      return 2.0f * Length(g.segment.point1, g.segment.point2);
    case kpChainSegmentShape:
      return 2.0f * Length(g.chainSegment.segment.point1, g.chainSegment.segment.point2);
    case kpPolygonShape: {
      const kpPolygon& polygon = g.polygon;
      int count = kpUsableProxyCount(polygon.count);
      if (count < 1) return 6.2831855f * polygon.radius;
      // The rounding adds a full circle's circumference. prev starts at the last vertex, so the
      // closing edge back to vertex 0 is summed. Example: a unit square with radius 0 gives 4.
      float perimeter = 6.2831855f * polygon.radius;
      kpVec2 prev = polygon.vertices[count - 1];
      for (int i = 0; i < count; ++i) {
        perimeter = perimeter + Length(prev, polygon.vertices[i]);
        prev = polygon.vertices[i];
      }
      return perimeter;
    }
    default:
      return 0.0f;
  }
}

// ---- Public queries of one shape -------------------------------------------------------------

bool kpShape_TestPoint(kpShapeId shapeId, kpVec2 point) {
  // Tests the point in the body's frame at the body's current transform. Segments, chain segments
  // and unknown types always give false, because they enclose no area.
  ShapeRef r = Lookup(shapeId);
  const kpShape* shape = r.shape;
  kpVec2 local = kpInvTransformPoint(kpGetBodyTransform(r.world, shape->bodyId), point);
  switch (shape->type) {
    case kpCircleShape:
      return kpPointInCircle(shape->geometry.circle, local);
    case kpCapsuleShape:
      return kpPointInCapsule(shape->geometry.capsule, local);
    case kpPolygonShape:
      return kpPointInPolygon(shape->geometry.polygon, local);
    default:
      return false;
  }
}

kpCastOutput kpShape_CastRay(kpShapeId shapeId, kpVec2 origin, kpVec2 translation) {
  ShapeRef r = Lookup(shapeId);
  kpTransform xf = kpGetBodyTransform(r.world, r.shape->bodyId);
  kpRot q = xf.q;
  // Worked about the ray origin, so a far-away ray keeps its precision.
  kpVec2 d = {xf.p.x - origin.x, xf.p.y - origin.y};
  kpVec2 t = translation;
  kpRayCastInput input;
  // The local origin is the inverse rotation of -d, which is the same point that IntoShapeFrame
  // would give. maxFraction 1 allows hits along the whole translation.
  input.origin = {q.s * (0.0f - d.y) + (0.0f - d.x) * q.c, q.c * (0.0f - d.y) + (0.0f - d.x) * -q.s};
  input.translation = {q.s * t.y + t.x * q.c, q.c * t.y + t.x * -q.s};
  input.maxFraction = 1.0f;

  kpCastOutput output = RayCastByType(r.shape, input);
  kpVec2 pt = output.point;
  output.normal = RotateBack(output.normal, q);
  // The point is rotated back, then d and the origin are added in that order, mirroring the way it
  // was brought in.
  output.point = {((pt.x * q.c - pt.y * q.s) + d.x) + origin.x, ((pt.x * q.s + pt.y * q.c) + d.y) + origin.y};
  return output;
}

kpVec2 kpShape_GetClosestPoint(kpShapeId shapeId, kpVec2 target) {
  ShapeRef r = Lookup(shapeId);
  kpTransform xf = kpGetBodyTransform(r.world, r.shape->bodyId);
  kpVec2 p = xf.p;
  kpRot q = xf.q;

  kpDistanceInput input;
  memset(static_cast<void*>(&input), 0, sizeof(input));
  // Finds the distance between the shape's proxy and a single point proxy of radius 0. The target
  // is carried by proxy B's transform instead of by its point.
  input.proxyA = kpMakeShapeDistanceProxy(r.shape);
  kpVec2 origin = {0.0f, 0.0f};
  input.proxyB = kpMakeProxy(&origin, 1, 0.0f);
  float dx = target.x - p.x;
  float dy = target.y - p.y;
  // The target moved into the shape frame. The rotation set below leaves a single point at the
  // origin where it is.
  input.transform.p = {dx * q.c + dy * q.s, dy * q.c - dx * q.s};
  input.transform.q = {q.s * 0.0f + q.c, q.c * 0.0f - q.s};
  // With radii used, the closest point lies on the rounded surface, not on the core geometry.
  input.useRadii = true;
  // A zeroed cache starts the distance search fresh. A null simplex buffer with capacity 0 records
  // no simplexes.
  kpSimplexCache cache = {};
  kpDistanceOutput output = kpComputeShapeDistance(&input, &cache, nullptr, 0);
  kpVec2 a = output.pointA;
  // pointA lies in the shape frame, so it is rotated by q and offset by p back into world
  // coordinates.
  return {q.c * a.x - q.s * a.y + p.x, q.s * a.x + q.c * a.y + p.y};
}
