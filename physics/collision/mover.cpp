// Mover collision: how far a character's capsule must move to leave a shape.
#include "physics/collision.h"

namespace {

// The shape's core against the mover's core; total is the sum of the radii.
// The reported point lies on the shape's core.
kpPlaneResult CollideMover(const kpCapsule& mover, const kpShapeProxy& shapeProxy, float total) {
  kpDistanceInput input = {};
  input.proxyA = shapeProxy;
  kpVec2 centers[2] = {mover.center1, mover.center2};
  input.proxyB = kpMakeProxy(centers, 2, mover.radius);
  input.transform = kpTransform_identity;
  input.useRadii = false;
  kpSimplexCache cache = {};
  kpDistanceOutput output = kpComputeShapeDistance(&input, &cache, nullptr, 0);

  kpPlaneResult result = {};
  if (total >= output.distance) {
    result.plane.normal = output.normal;
    result.plane.offset = total - output.distance;
    result.point = output.pointA;
    result.hit = true;
  }
  return result;
}

}  // namespace

kpPlaneResult kpCollideMoverAndCircle(const kpCapsule& mover, const kpCircle& shape) {
  return CollideMover(mover, kpMakeProxy(&shape.center, 1, 0.0f), mover.radius + shape.radius);
}

kpPlaneResult kpCollideMoverAndCapsule(const kpCapsule& mover, const kpCapsule& shape) {
  kpVec2 points[2] = {shape.center1, shape.center2};
  return CollideMover(mover, kpMakeProxy(points, 2, 0.0f), mover.radius + shape.radius);
}

kpPlaneResult kpCollideMoverAndPolygon(const kpCapsule& mover, const kpPolygon& shape) {
  return CollideMover(mover, kpMakeProxy(shape.vertices, shape.count, shape.radius), mover.radius + shape.radius);
}

kpPlaneResult kpCollideMoverAndSegment(const kpCapsule& mover, const kpSegment& shape) {
  kpVec2 points[2] = {shape.point1, shape.point2};
  // A segment has no radius: only the mover's counts.
  return CollideMover(mover, kpMakeProxy(points, 2, 0.0f), mover.radius);
}
