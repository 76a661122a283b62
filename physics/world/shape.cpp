/*
 * Creates, updates and destroys shapes stored in world->shapes, whose slots come from shapeIdPool
 * and whose fat boxes sit at the same index in world->fatBoxes. Creating a shape copies the
 * definition, derives its centroid and margin, adds a broad-phase proxy unless the body is
 * disabled, and links it at the head of the body's doubly linked shape list. Sensor shapes also
 * get a sensor record. Destruction undoes these steps in the order the links need. Chains are
 * built as one chain-segment shape per segment and are destroyed through the same shape path. The
 * per-shape helpers switch on the shape type, and unknown types give zero values.
 */
#include "physics/world/shape.h"

#include <cstring>

#include "physics/world/body.h"
#include "physics/world/broad_phase.h"
#include "physics/world/contact.h"
#include "physics/world/sensor.h"
#include "physics/world/solver_set.h"
#include "physics/world/world.h"

namespace {

// The body id's world field selects the world.
kpWorld* WorldOfBody(kpBodyId bodyId) { return kpGetWorld(bodyId.world0); }

// The larger of two values, keeping the first unless the second is larger.
float FirstUnlessLarger(float first, float second) { return second > first ? second : first; }

// One eighth of a rough size of the shape: circle radius, capsule half length plus radius, segment
// half length, or the farthest vertex from a polygon's centroid. Example: a circle of radius 2
// gives 0.25.
float GeometryExtent(const kpShape* shape) {
  const kpShapeGeometry& g = shape->geometry;
  switch (shape->type) {
    case kpCircleShape:
      return 0.125f * g.circle.radius;
    case kpCapsuleShape: {
      float dx = g.capsule.center1.x - g.capsule.center2.x;
      float dy = g.capsule.center1.y - g.capsule.center2.y;
      return (kpSqrt(dx * dx + dy * dy) * 0.5f + g.capsule.radius) * 0.125f;
    }
    case kpSegmentShape: {
      float dx = g.segment.point2.x - g.segment.point1.x;
      float dy = g.segment.point2.y - g.segment.point1.y;
      return kpSqrt(dx * dx + dy * dy) * 0.5f * 0.125f;
    }
    case kpChainSegmentShape: {
      const kpSegment& segment = g.chainSegment.segment;
      float dx = segment.point2.x - segment.point1.x;
      float dy = segment.point2.y - segment.point1.y;
      return kpSqrt(dx * dx + dy * dy) * 0.5f * 0.125f;
    }
    case kpPolygonShape: {
      const kpPolygon& polygon = g.polygon;
      float largest = 0.0f;
      for (int i = 0; i < polygon.count; ++i) {
        float dx = polygon.centroid.x - polygon.vertices[i].x;
        float dy = polygon.centroid.y - polygon.vertices[i].y;
        largest = kpMaxFloat(largest, dx * dx + dy * dy);
      }
      return kpSqrt(largest) * 0.125f;
    }
    default:
      // Unknown types get zero extent and so a zero margin.
      return 0.0f;
  }
}

// A non-static shape's fat box grows by this much beyond its bounds.
float ComputeMargin(const kpShape* shape) {
  // The margin is the smaller of 5 cm in world length units and the geometry extent. With 1 unit
  // per meter, a circle of radius 2 gets 0.05 and one of radius 0.2 gets 0.025.
  float limit = 0.05f * kpGetLengthUnitsPerMeter();
  float extent = GeometryExtent(shape);
  return limit < extent ? limit : extent;
}

// Grows the box on every side by amount; a negative amount would shrink it.
kpAABB Enlarge(kpAABB box, float amount) {
  return {{box.lowerBound.x - amount, box.lowerBound.y - amount},
          {box.upperBound.x + amount, box.upperBound.y + amount}};
}

// Copies the material field by field.
void CopyMaterial(kpSurfaceMaterial* target, const kpSurfaceMaterial* source) {
  target->friction = source->friction;
  target->restitution = source->restitution;
  target->rollingResistance = source->rollingResistance;
  target->tangentSpeed = source->tangentSpeed;
  target->userMaterialId = source->userMaterialId;
  target->customColor = source->customColor;
}

// Only the bytes of the given type are written; the rest of a reused union
// keeps its older contents.
void CopyGeometry(kpShape* shape, const void* geometry, kpShapeType type) {
  kpShapeGeometry& g = shape->geometry;
  switch (type) {
    case kpCircleShape: {
      const kpCircle* circle = static_cast<const kpCircle*>(geometry);
      g.circle.center = circle->center;
      g.circle.radius = circle->radius;
      break;
    }
    case kpCapsuleShape: {
      const kpCapsule* capsule = static_cast<const kpCapsule*>(geometry);
      g.capsule.center1 = capsule->center1;
      g.capsule.center2 = capsule->center2;
      g.capsule.radius = capsule->radius;
      break;
    }
    case kpSegmentShape: {
      const kpSegment* segment = static_cast<const kpSegment*>(geometry);
      g.segment.point1 = segment->point1;
      g.segment.point2 = segment->point2;
      break;
    }
    case kpPolygonShape:
      // Polygons are copied whole, including vertices, normals, centroid and radius.
      memcpy(&g.polygon, geometry, sizeof(kpPolygon));
      break;
    case kpChainSegmentShape: {
      const kpChainSegment* chainSegment = static_cast<const kpChainSegment*>(geometry);
      g.chainSegment.ghost1 = chainSegment->ghost1;
      g.chainSegment.segment = chainSegment->segment;
      g.chainSegment.ghost2 = chainSegment->ghost2;
      g.chainSegment.chainId = chainSegment->chainId;
      break;
    }
    default:
      break;
  }
}

// Destroys the contacts of the body that involve the shape.
void DestroyShapeContacts(kpWorld* world, kpBody* body, int shapeId) {
  // A contact key holds the contact index shifted left by one, with the low bit selecting which of
  // the contact's two edges belongs to this body.
  int contactKey = body->headContactKey;
  while (contactKey != KP_NULL_INDEX) {
    kpContact* contact = world->contacts.data + (contactKey >> 1);
    // The next key is read before the contact may be destroyed, since destruction unlinks it from
    // the list being walked.
    contactKey = contact->edges[contactKey & 1].nextKey;
    if (contact->shapeIdA == shapeId || contact->shapeIdB == shapeId) kpDestroyContact(world, contact);
  }
}

}  // namespace

float kpComputeShapeMargin(const kpShape* shape) { return ComputeMargin(shape); }

void kpCopySurfaceMaterial(kpSurfaceMaterial* target, const kpSurfaceMaterial* source) { CopyMaterial(target, source); }

void kpCopyShapeGeometry(kpShape* shape, const void* geometry, kpShapeType type) {
  CopyGeometry(shape, geometry, type);
}

// Friction, restitution and rolling resistance must be finite and non-negative; tangent speed only
// has to be a valid float and may be negative.
bool kpIsValidMaterial(const kpSurfaceMaterial* material) {
  return kpIsValidFloat(material->friction) && material->friction >= 0.0f && kpIsValidFloat(material->restitution) &&
         material->restitution >= 0.0f && kpIsValidFloat(material->rollingResistance) &&
         material->rollingResistance >= 0.0f && kpIsValidFloat(material->tangentSpeed);
}

// Public shape indices start at 1; the generation in the id is not checked here.
kpShape* kpGetShape(kpWorld* world, kpShapeId shapeId) { return world->shapes.data + (shapeId.index1 - 1); }

kpShapeId kpMakeShapeId(kpWorld* world, int shapeIndex) {
  // The id carries the slot's current generation, unlike ids rebuilt from stored sensor visitors.
  return {shapeIndex + 1, world->worldId, world->shapes.data[shapeIndex].generation};
}

// ---- Per-shape helpers ---------------------------------------------------------------------

kpVec2 kpGetShapeCentroid(const kpShape* shape) {
  const kpShapeGeometry& g = shape->geometry;
  switch (shape->type) {
    case kpCircleShape:
      return g.circle.center;
    case kpCapsuleShape:
      // Capsules and segments use the midpoint of their two points.
      return {0.5f * g.capsule.center1.x + 0.5f * g.capsule.center2.x,
              0.5f * g.capsule.center1.y + 0.5f * g.capsule.center2.y};
    case kpSegmentShape:
      return {0.5f * g.segment.point1.x + 0.5f * g.segment.point2.x,
              0.5f * g.segment.point1.y + 0.5f * g.segment.point2.y};
    case kpChainSegmentShape: {
      const kpSegment& segment = g.chainSegment.segment;
      return {0.5f * segment.point1.x + 0.5f * segment.point2.x, 0.5f * segment.point1.y + 0.5f * segment.point2.y};
    }
    case kpPolygonShape:
      return g.polygon.centroid;
    default:
      return kpVec2_zero;
  }
}

kpAABB kpComputeShapeAABB(const kpShape* shape, kpTransform transform) {
  const kpShapeGeometry& g = shape->geometry;
  switch (shape->type) {
    case kpCircleShape:
      return kpComputeCircleBounds(g.circle, transform);
    case kpCapsuleShape:
      return kpComputeCapsuleBounds(g.capsule, transform);
    case kpSegmentShape:
      return kpComputeSegmentBounds(g.segment, transform);
    case kpPolygonShape:
      return kpComputePolygonBounds(g.polygon, transform);
    case kpChainSegmentShape:
      return kpComputeSegmentBounds(g.chainSegment.segment, transform);
    default:
      return kpAABB{};
  }
}

// Only circles, capsules and polygons have mass; segments and chain segments give zero mass data.
kpMassData kpComputeShapeMass(const kpShape* shape) {
  switch (shape->type) {
    case kpCircleShape:
      return kpComputeCircleMass(shape->geometry.circle, shape->density);
    case kpCapsuleShape:
      return kpComputeCapsuleMass(shape->geometry.capsule, shape->density);
    case kpPolygonShape:
      return kpComputePolygonMass(shape->geometry.polygon, shape->density);
    default:
      return kpMassData{};
  }
}

// Returns a pair: the first value is how far the surface is guaranteed to reach (the radius, or
// for polygons the nearest edge plane from the centroid plus the rounding radius), the second is
// the farthest point from localCenter. Example: a square of half-width 1 about the centroid with
// localCenter at the centroid gives 1 and sqrt(2).
kpShapeExtent kpComputeShapeExtent(const kpShape* shape, kpVec2 localCenter) {
  const kpShapeGeometry& g = shape->geometry;
  kpVec2 pc = localCenter;
  switch (shape->type) {
    case kpCircleShape: {
      float radius = g.circle.radius;
      float dx = g.circle.center.x - pc.x;
      float dy = g.circle.center.y - pc.y;
      return {radius, kpSqrt(dx * dx + dy * dy) + radius};
    }
    case kpCapsuleShape: {
      float radius = g.capsule.radius;
      float d1x = g.capsule.center1.x - pc.x, d1y = g.capsule.center1.y - pc.y;
      float d2x = g.capsule.center2.x - pc.x, d2y = g.capsule.center2.y - pc.y;
      float dd = FirstUnlessLarger(d1x * d1x + d1y * d1y, d2x * d2x + d2y * d2y);
      return {radius, kpSqrt(dd) + radius};
    }
    case kpSegmentShape:
    case kpChainSegmentShape: {
      const kpSegment& segment = shape->type == kpSegmentShape ? g.segment : g.chainSegment.segment;
      float d1x = segment.point1.x - pc.x, d1y = segment.point1.y - pc.y;
      float d2x = segment.point2.x - pc.x, d2y = segment.point2.y - pc.y;
      float dd = FirstUnlessLarger(d1x * d1x + d1y * d1y, d2x * d2x + d2y * d2y);
      return {0.0f, kpSqrt(dd)};
    }
    case kpPolygonShape: {
      const kpPolygon& polygon = g.polygon;
      float minExtent = kpHuge();
      float maxSquared = 0.0f;
      for (int i = 0; i < polygon.count; ++i) {
        kpVec2 v = polygon.vertices[i];
        kpVec2 n = polygon.normals[i];
        // The distance from the centroid to the line through edge i, measured along its outward
        // normal.
        float planeOffset = (v.y - polygon.centroid.y) * n.y + (v.x - polygon.centroid.x) * n.x;
        minExtent = kpMinFloat(minExtent, planeOffset);
        float dx = v.x - pc.x;
        float dy = v.y - pc.y;
        maxSquared = FirstUnlessLarger(maxSquared, dx * dx + dy * dy);
      }
      return {minExtent + polygon.radius, kpSqrt(maxSquared) + polygon.radius};
    }
    default:
      return {0.0f, 0.0f};
  }
}

kpShapeProxy kpMakeShapeDistanceProxy(const kpShape* shape) {
  const kpShapeGeometry& g = shape->geometry;
  switch (shape->type) {
    case kpCircleShape:
      // Capsules and segments pass two consecutive points starting at their first point.
      return kpMakeProxy(&g.circle.center, 1, g.circle.radius);
    case kpCapsuleShape:
      return kpMakeProxy(&g.capsule.center1, 2, g.capsule.radius);
    case kpSegmentShape:
      return kpMakeProxy(&g.segment.point1, 2, 0.0f);
    case kpChainSegmentShape:
      return kpMakeProxy(&g.chainSegment.segment.point1, 2, 0.0f);
    case kpPolygonShape:
      return kpMakeProxy(g.polygon.vertices, g.polygon.count, g.polygon.radius);
    default:
      return kpShapeProxy{};
  }
}

float kpShapeFatMargin(const kpShape* shape, int proxyType) {
  // Static proxies are grown by the speculative distance, all others by the shape's own margin.
  return proxyType == kpStaticBody ? kpSpeculativeDistance() : shape->margin;
}

// ---- Proxies -------------------------------------------------------------------------------

void kpCreateShapeProxy(kpWorld* world, kpShape* shape, int proxyType, kpTransform transform, bool forcePairCreation) {
  // The shape's box already includes the speculative distance; the fat box stored in
  // world->fatBoxes and given to the broad phase adds the margin on top.
  shape->aabb = kpComputeFatGeometryAABB(shape->type, shape->geometry, transform, kpSpeculativeDistance());
  kpAABB fatBox = Enlarge(shape->aabb, kpShapeFatMargin(shape, proxyType));
  world->fatBoxes.data[shape->id] = fatBox;
  shape->proxyKey = kpBroadPhase_CreateProxy(&world->broadPhase, proxyType, fatBox, shape->filter.categoryBits,
                                             shape->id, forcePairCreation);
}

void kpDestroyShapeProxy(kpShape* shape, kpBroadPhase* broadPhase) {
  // Returns at once when the shape has no proxy, so a second call does nothing.
  if (shape->proxyKey == KP_NULL_INDEX) return;
  kpBroadPhase_DestroyProxy(broadPhase, shape->proxyKey);
  shape->proxyKey = KP_NULL_INDEX;
}

void kpResetProxy(kpWorld* world, kpShape* shape, bool recreate) {
  kpBody* body = world->bodies.data + shape->bodyId;
  // Contacts are destroyed first so none keep data from the shape's old geometry or position.
  DestroyShapeContacts(world, body, shape->id);
  kpTransform transform = kpGetBodyTransformQuick(world, body);

  // Without a proxy only the boxes are refreshed, using the body's type to choose the margin.
  if (shape->proxyKey == KP_NULL_INDEX) {
    shape->aabb = kpComputeFatGeometryAABB(shape->type, shape->geometry, transform, kpSpeculativeDistance());
    world->fatBoxes.data[shape->id] = Enlarge(shape->aabb, kpShapeFatMargin(shape, body->type));
    return;
  }

  int proxyType = kpProxyType(shape->proxyKey);
  shape->aabb = kpComputeFatGeometryAABB(shape->type, shape->geometry, transform, kpSpeculativeDistance());
  kpAABB fatBox = Enlarge(shape->aabb, kpShapeFatMargin(shape, proxyType));
  world->fatBoxes.data[shape->id] = fatBox;
  // Recreating forces pair creation; otherwise the existing proxy just moves to the new fat box.
  if (recreate) {
    kpBroadPhase_DestroyProxy(&world->broadPhase, shape->proxyKey);
    shape->proxyKey =
        kpBroadPhase_CreateProxy(&world->broadPhase, proxyType, fatBox, shape->filter.categoryBits, shape->id, true);
  } else {
    kpBroadPhase_MoveProxy(&world->broadPhase, shape->proxyKey, fatBox);
  }
}

// ---- Creation and destruction ----------------------------------------------------------

kpShape* kpCreateShapeInternal(kpWorld* world, kpBody* body, kpTransform transform, const kpShapeDef* def,
                               const void* geometry, kpShapeType type) {
  int shapeId = kpAllocId(&world->shapeIdPool);
  // A freed id is reused in place; an id equal to the count needs new zeroed entries in both
  // arrays, which keeps them the same length.
  if (shapeId == world->shapes.count) {
    kpArray_AddZeroed(world->shapes);
    kpArray_AddZeroed(world->fatBoxes);
  }
  kpShape* shape = world->shapes.data + shapeId;
  CopyGeometry(shape, geometry, type);

  shape->type = type;
  shape->id = shapeId;
  shape->bodyId = body->id;
  CopyMaterial(&shape->material, &def->material);
  shape->density = def->density;
  shape->filter.categoryBits = def->filter.categoryBits;
  shape->filter.maskBits = def->filter.maskBits;
  shape->filter.groupIndex = def->filter.groupIndex;
  shape->userData = def->userData;
  shape->enableSensorEvents = def->enableSensorEvents;
  shape->enableContactEvents = def->enableContactEvents;
  shape->enableCustomFiltering = def->enableCustomFiltering;
  shape->enableHitEvents = def->enableHitEvents;
  shape->enablePreSolveEvents = def->enablePreSolveEvents;
  shape->proxyKey = KP_NULL_INDEX;
  shape->localCentroid = kpGetShapeCentroid(shape);
  shape->margin = ComputeMargin(shape);
  shape->aabb = kpAABB{};
  world->fatBoxes.data[shapeId] = kpAABB{};
  // The generation rises on each creation in a slot, so ids made for a reused slot differ from
  // earlier ones in generation.
  shape->generation += 1;

  if (body->setIndex != kp_disabledSet) {
    // Sensors and shapes that ask for contact creation force pair creation for the new proxy.
    kpCreateShapeProxy(world, shape, body->type, transform, def->isSensor || def->invokeContactCreation);
  }

  shape->prevShapeId = KP_NULL_INDEX;
  // The shape is pushed onto the front of the body's doubly linked shape list.
  shape->nextShapeId = body->headShapeId;
  if (body->headShapeId != KP_NULL_INDEX) world->shapes.data[body->headShapeId].prevShapeId = shapeId;
  body->headShapeId = shapeId;
  body->shapeCount += 1;

  // The sensor record is made after the shape is set up, since kpCreateSensor reads shape->id;
  // other shapes get a null sensorIndex.
  if (def->isSensor) {
    kpCreateSensor(world, shape);
  } else {
    shape->sensorIndex = KP_NULL_INDEX;
  }
  return shape;
}

kpShapeId kpCreateShape(kpBodyId bodyId, const kpShapeDef* def, const void* geometry, kpShapeType type) {
  // An invalid density or material makes the check fail and returns the null shape id.
  if (kpCheckFails(kpIsValidFloat(def->density) && def->density >= 0.0f,
                   "kpIsValidFloat( def->density ) && def->density >= 0.0f", "kpCreateShape") ||
      kpCheckFails(kpIsValidMaterial(&def->material), "kpIsValidMaterial( &def->material )", "kpCreateShape")) {
    return kp_nullShapeId;
  }
  kpWorld* world = WorldOfBody(bodyId);
  // Shapes cannot be created while the world is locked.
  if (world->locked) return kp_nullShapeId;

  kpBody* body = kpGetBodyFullId(world, bodyId);
  kpTransform transform = kpGetBodyTransformQuick(world, body);
  kpShape* shape = kpCreateShapeInternal(world, body, transform, def, geometry, type);

  // Mass is updated now on request; otherwise the body is marked dirty, and its flags are synced
  // only when that bit was not already set.
  if (def->updateBodyMass) {
    kpUpdateBodyMassData(world, body);
  } else if ((body->flags & kp_dirtyMass) == 0) {
    body->flags |= kp_dirtyMass;
    kpSyncBodyFlags(world, body);
  }
  return {shape->id + 1, bodyId.world0, shape->generation};
}

void kpDestroyShapeInternal(kpWorld* world, kpShape* shape, kpBody* body) {
  // Unlinking from the body's list comes first, while prev and next still hold valid indices.
  if (shape->prevShapeId != KP_NULL_INDEX) world->shapes.data[shape->prevShapeId].nextShapeId = shape->nextShapeId;
  if (shape->nextShapeId != KP_NULL_INDEX) world->shapes.data[shape->nextShapeId].prevShapeId = shape->prevShapeId;
  if (body->headShapeId == shape->id) body->headShapeId = shape->nextShapeId;
  body->shapeCount -= 1;

  kpDestroyShapeProxy(shape, &world->broadPhase);
  DestroyShapeContacts(world, body, shape->id);
  // The sensor is destroyed before the id is freed, since kpDestroySensor builds its event id from
  // shape->id.
  if (shape->sensorIndex != KP_NULL_INDEX) kpDestroySensor(world, shape);

  kpFreeId(&world->shapeIdPool, shape->id);
  // A null id marks the slot as free; the generation is kept so the next creation in this slot
  // increments it.
  shape->id = KP_NULL_INDEX;
}

// ---- Chains ----------------------------------------------------------------------------

void kpFreeChainData(kpChainShape* chain) {
  // The size passed matches the allocation: one int per segment.
  kpFree(chain->shapeIndices, uint64_t(chain->count) * sizeof(int));
  chain->shapeIndices = nullptr;
}

kpChainId kpCreateChainInternal(kpWorld* world, kpBody* body, const kpChainDef* def) {
  // A loop of n points has n segments and an open chain n - 1: 4 open points give 3 segments.
  int segmentCount = def->isLoop ? def->pointCount : def->pointCount - 1;
  kpTransform transform = kpGetBodyTransformQuick(world, body);

  int chainId = kpAllocId(&world->chainIdPool);
  if (chainId == world->chainShapes.count) kpArray_AddZeroed(world->chainShapes);
  kpChainShape* chain = world->chainShapes.data + chainId;
  chain->generation += 1;
  chain->id = chainId;
  chain->bodyId = body->id;
  chain->nextChainId = body->headChainId;
  chain->count = segmentCount;
  body->headChainId = chainId;

  // One definition is reused for every segment; contact and hit events are always off for chain
  // segments.
  kpShapeDef shapeDef = kpDefaultShapeDef();
  shapeDef.userData = def->userData;
  shapeDef.filter = def->filter;
  shapeDef.enableSensorEvents = def->enableSensorEvents;
  shapeDef.enableContactEvents = false;
  shapeDef.enableHitEvents = false;

  chain->shapeIndices = static_cast<int*>(kpAlloc(uint64_t(segmentCount) * sizeof(int)));
  const kpVec2* points = def->points;
  int n = def->pointCount;
  for (int i = 0; i < segmentCount; ++i) {
    kpChainSegment segment;
    if (def->isLoop) {
      // Neighbours wrap around modulo n: with n = 4 and i = 0, ghost1 is points[3], the segment is
      // points[0] to points[1], and ghost2 is points[2]; adding n first keeps the left operand
      // non-negative.
      segment.ghost1 = points[(i + n - 1) % n];
      segment.segment = {points[i], points[(i + 1) % n]};
      segment.ghost2 = points[(i + 2) % n];
    } else {
      // Open chains take their end ghosts from the definition: with 4 points, segment 0 uses
      // def->ghost1 and segment 2 (points[2] to points[3]) uses def->ghost2.
      segment.ghost1 = i == 0 ? def->ghost1 : points[i - 1];
      segment.segment = {points[i], points[i + 1]};
      segment.ghost2 = i == segmentCount - 1 ? def->ghost2 : points[i + 2];
    }
    segment.chainId = chainId;
    // A single material serves every segment; otherwise segment i takes material i.
    CopyMaterial(&shapeDef.material, def->materials + (def->materialCount == 1 ? 0 : i));
    chain->shapeIndices[i] =
        kpCreateShapeInternal(world, body, transform, &shapeDef, &segment, kpChainSegmentShape)->id;
  }

  return {chainId + 1, world->worldId, chain->generation};
}

void kpDestroyChainInternal(kpWorld* world, kpChainShape* chain) {
  kpBody* body = world->bodies.data + chain->bodyId;

  // Walks the body's singly linked chain list through a pointer to each link, so the chain can be
  // spliced out wherever it sits.
  int* link = &body->headChainId;
  while (*link != KP_NULL_INDEX && *link != chain->id) link = &world->chainShapes.data[*link].nextChainId;
  // A chain not found on its body is left as it is.
  if (*link == KP_NULL_INDEX) return;
  *link = chain->nextChainId;

  // Each segment shape is destroyed through the normal shape path, which also removes its proxy,
  // contacts and any sensor record.
  for (int i = 0; i < chain->count; ++i) {
    kpDestroyShapeInternal(world, world->shapes.data + chain->shapeIndices[i], body);
  }
  kpFreeChainData(chain);
  kpFreeId(&world->chainIdPool, chain->id);
  chain->id = KP_NULL_INDEX;
}
