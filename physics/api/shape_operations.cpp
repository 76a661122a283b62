// The per-shape interface: identity, materials, filter, event flags, geometry
// getters and setters, contact data, bounds, mass, point test, ray cast,
// closest point and wind; and the per-shape query helpers that the world
// queries, sensors and continuous collision run against one shape placed
// at a transform; creation and destruction, whose work and the proxies are
// in world/shape.cpp.
#include <cstring>

#include "physics/api/field_checks.h"
#include "physics/api/shape_fields.h"
#include "physics/world/body.h"
#include "physics/world/contact.h"
#include "physics/io/recording.h"
#include "physics/world/shape.h"
#include "physics/collision/shape_proxy.h"
#include "physics/world/solver_set.h"
#include "physics/world/world.h"

namespace {

struct ShapeRef {
  kpWorld* world;
  kpShape* shape;
};

ShapeRef Lookup(kpShapeId shapeId) {
  kpWorld* world = kpGetWorld(shapeId.world0);
  return {world, kpGetShape(world, shapeId)};
}

// A shape is seen in its body's frame: p, q the transform the shape is
// placed at. Moves a point given in the caller's frame into the shape's.
kpVec2 IntoShapeFrame(kpVec2 v, kpTransform xf) {
  kpVec2 p = xf.p;
  kpRot q = xf.q;
  return {(v.y - p.y) * q.s + (v.x - p.x) * q.c, (v.y - p.y) * q.c + (v.x - p.x) * -q.s};
}

kpVec2 RotateBack(kpVec2 n, kpRot q) { return {n.x * q.c - n.y * q.s, n.x * q.s + n.y * q.c}; }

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

// Replaces the geometry of a shape that passed every check: type, margin and
// a recreated proxy, which drops the shape's contacts.
void ReplaceGeometry(kpWorld* world, kpShape* shape, const void* geometry, kpShapeType type) {
  kpCopyShapeGeometry(shape, geometry, type);
  shape->type = type;
  shape->margin = kpComputeShapeMargin(shape);
  kpResetProxy(world, shape, true);
}

// Squared length of p2 - p1 not above the squared linear slop: too short to collide.
bool TooShort(kpVec2 p1, kpVec2 p2) {
  float slop = kpLinearSlop();
  float dx = p2.x - p1.x;
  float dy = p2.y - p1.y;
  return dx * dx + dy * dy <= slop * slop;
}

float Length(kpVec2 a, kpVec2 b) {
  float dx = a.x - b.x;
  float dy = a.y - b.y;
  return kpSqrt(dx * dx + dy * dy);
}

}  // namespace

// ---- Per-shape query helpers -----------------------------------------------------------------

kpCastOutput kpRayCastShape(const kpRayCastInput* input, const kpShape* shape, kpTransform transform) {
  if (shape->type < 0 || shape->type >= kpShapeTypeCount) return kpCastOutput{};
  kpRot q = transform.q;
  kpVec2 p = transform.p;
  kpVec2 o = input->origin;
  kpVec2 t = input->translation;
  kpRayCastInput local;
  local.origin = {q.s * (o.y - p.y) + (o.x - p.x) * q.c, q.c * (o.y - p.y) + (o.x - p.x) * -q.s};
  local.translation = {q.s * t.y + t.x * q.c, q.c * t.y + t.x * -q.s};
  local.maxFraction = input->maxFraction;

  kpCastOutput output = RayCastByType(shape, local);
  kpVec2 pt = output.point;
  output.normal = RotateBack(output.normal, q);
  output.point = {pt.x * q.c - pt.y * q.s + p.x, pt.x * q.s + pt.y * q.c + p.y};
  return output;
}

kpCastOutput kpShapeCastShape(const kpShapeCastInput* input, const kpShape* shape, kpTransform transform) {
  if (input->proxy.count == 0) return kpCastOutput{};
  kpRot q = transform.q;
  kpVec2 p = transform.p;

  kpShapeCastInput local;
  memset(static_cast<void*>(&local), 0, sizeof(local));
  // A count above the array would read past it; valid proxies never reach it.
  int count = kpUsableProxyCount(input->proxy.count);
  for (int i = 0; i < count; ++i) local.proxy.points[i] = IntoShapeFrame(input->proxy.points[i], transform);
  local.proxy.count = count;
  local.proxy.radius = input->proxy.radius;
  kpVec2 t = input->translation;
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
      for (int i = 1; i < count; ++i) k = {k.x + local.proxy.points[i].x, k.y + local.proxy.points[i].y};
      float inv = 1.0f / float(local.proxy.count);
      k = {k.x * inv, k.y * inv};
      kpVec2 p1 = g.chainSegment.segment.point1;
      kpVec2 p2 = g.chainSegment.segment.point2;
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
  if (result.hit) result.plane.normal = RotateBack(result.plane.normal, transform.q);
  return result;
}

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

// ---- Creation and destruction ----------------------------------------------------------------

// Each records even a call the common creation refused (density, material or
// lock), with the null id; a refused geometry records nothing.
kpShapeId kpCreateCircleShape(kpBodyId bodyId, const kpShapeDef* def, const kpCircle* circle) {
  if (!kpIsValidCircle(*circle)) {
    KP_INVALID_INPUT("kpIsValidCircle( circle )", "kpCreateCircleShape");
    return kp_nullShapeId;
  }
  kpShapeId id = kpCreateShape(bodyId, def, circle, kpCircleShape);
  KP_RECORD_RET(kpGetWorld(bodyId.world0), CreateCircleShape, bodyId, def, circle, id);
  return id;
}

kpShapeId kpCreateCapsuleShape(kpBodyId bodyId, const kpShapeDef* def, const kpCapsule* capsule) {
  if (!kpIsValidCapsule(*capsule)) {
    KP_INVALID_INPUT("kpIsValidCapsule( capsule )", "kpCreateCapsuleShape");
    return kp_nullShapeId;
  }
  if (TooShort(capsule->center1, capsule->center2)) return kp_nullShapeId;
  kpShapeId id = kpCreateShape(bodyId, def, capsule, kpCapsuleShape);
  KP_RECORD_RET(kpGetWorld(bodyId.world0), CreateCapsuleShape, bodyId, def, capsule, id);
  return id;
}

kpShapeId kpCreatePolygonShape(kpBodyId bodyId, const kpShapeDef* def, const kpPolygon* polygon) {
  if (!kpIsValidPolygon(*polygon)) {
    KP_INVALID_INPUT("kpIsValidPolygon( polygon )", "kpCreatePolygonShape");
    return kp_nullShapeId;
  }
  kpShapeId id = kpCreateShape(bodyId, def, polygon, kpPolygonShape);
  KP_RECORD_RET(kpGetWorld(bodyId.world0), CreatePolygonShape, bodyId, def, polygon, id);
  return id;
}

kpShapeId kpCreateSegmentShape(kpBodyId bodyId, const kpShapeDef* def, const kpSegment* segment) {
  if (!kpIsValidSegment(*segment)) {
    KP_INVALID_INPUT("kpIsValidSegment( segment )", "kpCreateSegmentShape");
    return kp_nullShapeId;
  }
  if (TooShort(segment->point1, segment->point2)) return kp_nullShapeId;
  kpShapeId id = kpCreateShape(bodyId, def, segment, kpSegmentShape);
  KP_RECORD_RET(kpGetWorld(bodyId.world0), CreateSegmentShape, bodyId, def, segment, id);
  return id;
}

kpShapeId kpCreateChainSegmentShape(kpBodyId bodyId, const kpShapeDef* def, const kpChainSegment* chainSegment) {
  if (!kpIsValidChainSegment(*chainSegment)) {
    KP_INVALID_INPUT("kpIsValidChainSegment( chainSegment )", "kpCreateChainSegmentShape");
    return kp_nullShapeId;
  }
  if (TooShort(chainSegment->segment.point1, chainSegment->segment.point2)) return kp_nullShapeId;
  kpChainSegment freeStanding = *chainSegment;
  freeStanding.chainId = KP_NULL_INDEX;
  kpShapeId id = kpCreateShape(bodyId, def, &freeStanding, kpChainSegmentShape);
  KP_RECORD_RET(kpGetWorld(bodyId.world0), CreateChainSegmentShape, bodyId, def, chainSegment, id);
  return id;
}

void kpDestroyShape(kpShapeId shapeId, bool updateBodyMass) {
  kpWorld* world = kpGetWorld(shapeId.world0);
  if (world->locked) return;
  kpShape* shape = kpGetShape(world, shapeId);
  // A chain's segments live and die with the chain.
  if (shape->type == kpChainSegmentShape && shape->geometry.chainSegment.chainId != KP_NULL_INDEX) return;
  KP_RECORD(world, DestroyShape, shapeId, updateBodyMass);
  kpBody* body = world->bodies.data + shape->bodyId;
  kpDestroyShapeInternal(world, shape, body);
  if (updateBodyMass) kpUpdateBodyMassData(world, body);
}

// ---- Identity --------------------------------------------------------------------------------

kpBodyId kpShape_GetBody(kpShapeId shapeId) {
  ShapeRef r = Lookup(shapeId);
  return kpMakeBodyId(r.world, r.shape->bodyId);
}

kpWorldId kpShape_GetWorld(kpShapeId shapeId) {
  kpWorld* world = kpGetWorld(shapeId.world0);
  return {uint16_t(shapeId.world0 + 1), world->generation};
}

void kpShape_SetUserData(kpShapeId shapeId, void* userData) { Lookup(shapeId).shape->userData = userData; }

bool kpShape_IsSensor(kpShapeId shapeId) { return Lookup(shapeId).shape->sensorIndex != KP_NULL_INDEX; }

kpShapeType kpShape_GetType(kpShapeId shapeId) { return kpShapeType(Lookup(shapeId).shape->type); }

kpChainId kpShape_GetParentChain(kpShapeId shapeId) {
  ShapeRef r = Lookup(shapeId);
  if (r.shape->type != kpChainSegmentShape) return kp_nullChainId;
  int chainId = r.shape->geometry.chainSegment.chainId;
  if (chainId == KP_NULL_INDEX) return kp_nullChainId;
  return {chainId + 1, shapeId.world0, r.world->chainShapes.data[chainId].generation};
}

// ---- Materials and filter --------------------------------------------------------------------

void kpShape_SetDensity(kpShapeId shapeId, float density, bool updateBodyMass) {
  if (kpCheckFails(kpIsValidFloat(density) && density >= 0.0f, "kpIsValidFloat( density ) && density >= 0.0f",
                   "kpShape_SetDensity"))
    return;
  ShapeRef r = Lookup(shapeId);
  if (r.world->locked) return;
  KP_RECORD(r.world, ShapeSetDensity, shapeId, density, updateBodyMass);
  if (density == r.shape->density) return;
  r.shape->density = density;
  if (updateBodyMass) kpUpdateBodyMassData(r.world, r.world->bodies.data + r.shape->bodyId);
}

void kpShape_SetSurfaceMaterial(kpShapeId shapeId, const kpSurfaceMaterial* surfaceMaterial) {
  if (kpCheckFails(kpIsValidMaterial(surfaceMaterial), "kpIsValidMaterial( surfaceMaterial )",
                   "kpShape_SetSurfaceMaterial"))
    return;
  KP_RECORD(kpGetWorld(shapeId.world0), ShapeSetSurfaceMaterial, shapeId, surfaceMaterial);
  kpCopySurfaceMaterial(&Lookup(shapeId).shape->material, surfaceMaterial);
}

void kpShape_SetFilter(kpShapeId shapeId, kpFilter filter) {
  ShapeRef r = Lookup(shapeId);
  if (r.world->locked) return;
  KP_RECORD(r.world, ShapeSetFilter, shapeId, filter);
  kpFilter& current = r.shape->filter;
  if (filter.maskBits == current.maskBits && filter.categoryBits == current.categoryBits &&
      filter.groupIndex == current.groupIndex) {
    return;
  }
  bool recreate = filter.categoryBits != current.categoryBits;
  current.categoryBits = filter.categoryBits;
  current.maskBits = filter.maskBits;
  current.groupIndex = filter.groupIndex;
  kpResetProxy(r.world, r.shape, recreate);
}

// ---- Event flags -----------------------------------------------------------------------------

namespace {

void SetEventFlag(kpShapeId shapeId, bool kpShape::*field, bool flag) {
  ShapeRef r = Lookup(shapeId);
  if (r.world->locked) return;
  r.shape->*field = flag;
}

}  // namespace

// ---- Plain fields, generated from their rows in shape_fields.h --------------------------------

// The arguments name types, parameters and fields, which take no parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define KP_SHAPE_GET(Name, Type, field) \
  Type kpShape_Get##Name(kpShapeId shapeId) { return Lookup(shapeId).shape->field; }

#define KP_SHAPE_SET(Name, Type, field, value, check) \
  void kpShape_Set##Name(kpShapeId shapeId, Type value) { \
    KP_FIELD_CHECK_##check(value, "kpShape_Set" #Name); \
    ShapeRef r = Lookup(shapeId); \
    if (r.world->locked) return; \
    KP_RECORD(r.world, ShapeSet##Name, shapeId, value); \
    r.shape->field = value; \
  }

#define KP_SHAPE_EVENTS(Name, field) \
  void kpShape_Enable##Name##Events(kpShapeId shapeId, bool flag) { \
    KP_RECORD_UNLESS_LOCKED(kpGetWorld(shapeId.world0), ShapeEnable##Name##Events, shapeId, flag); \
    SetEventFlag(shapeId, &kpShape::field, flag); \
  } \
  bool kpShape_Are##Name##EventsEnabled(kpShapeId shapeId) { return Lookup(shapeId).shape->field; }
// NOLINTEND(bugprone-macro-parentheses)

KP_SHAPE_FIELDS(KP_SHAPE_GET, KP_SHAPE_SET, KP_SHAPE_EVENTS)

// ---- Geometry --------------------------------------------------------------------------------
// The getters read the union's bytes as the asked type (a byte copy, since
// reading an inactive union member is undefined).

namespace {

template <typename T>
T ReadGeometry(kpShapeId shapeId) {
  T value;
  memcpy(&value, &Lookup(shapeId).shape->geometry, sizeof(T));
  return value;
}

}  // namespace

kpCircle kpShape_GetCircle(kpShapeId shapeId) { return ReadGeometry<kpCircle>(shapeId); }
kpCapsule kpShape_GetCapsule(kpShapeId shapeId) { return ReadGeometry<kpCapsule>(shapeId); }
kpSegment kpShape_GetSegment(kpShapeId shapeId) { return ReadGeometry<kpSegment>(shapeId); }
kpChainSegment kpShape_GetChainSegment(kpShapeId shapeId) { return ReadGeometry<kpChainSegment>(shapeId); }
kpPolygon kpShape_GetPolygon(kpShapeId shapeId) { return ReadGeometry<kpPolygon>(shapeId); }

void kpShape_SetCircle(kpShapeId shapeId, const kpCircle* circle) {
  if (!kpIsValidCircle(*circle)) {
    KP_INVALID_INPUT("kpIsValidCircle( circle )", "kpShape_SetCircle");
    return;
  }
  ShapeRef r = Lookup(shapeId);
  if (r.world->locked) return;
  KP_RECORD(r.world, ShapeSetCircle, shapeId, circle);
  ReplaceGeometry(r.world, r.shape, circle, kpCircleShape);
}

void kpShape_SetCapsule(kpShapeId shapeId, const kpCapsule* capsule) {
  if (!kpIsValidCapsule(*capsule)) {
    KP_INVALID_INPUT("kpIsValidCapsule( capsule )", "kpShape_SetCapsule");
    return;
  }
  ShapeRef r = Lookup(shapeId);
  if (r.world->locked) return;
  if (TooShort(capsule->center1, capsule->center2)) return;
  KP_RECORD(r.world, ShapeSetCapsule, shapeId, capsule);
  ReplaceGeometry(r.world, r.shape, capsule, kpCapsuleShape);
}

void kpShape_SetSegment(kpShapeId shapeId, const kpSegment* segment) {
  if (!kpIsValidSegment(*segment)) {
    KP_INVALID_INPUT("kpIsValidSegment( segment )", "kpShape_SetSegment");
    return;
  }
  ShapeRef r = Lookup(shapeId);
  if (r.world->locked) return;
  KP_RECORD(r.world, ShapeSetSegment, shapeId, segment);
  ReplaceGeometry(r.world, r.shape, segment, kpSegmentShape);
}

void kpShape_SetPolygon(kpShapeId shapeId, const kpPolygon* polygon) {
  if (!kpIsValidPolygon(*polygon)) {
    KP_INVALID_INPUT("kpIsValidPolygon( polygon )", "kpShape_SetPolygon");
    return;
  }
  ShapeRef r = Lookup(shapeId);
  if (r.world->locked) return;
  KP_RECORD(r.world, ShapeSetPolygon, shapeId, polygon);
  ReplaceGeometry(r.world, r.shape, polygon, kpPolygonShape);
}

void kpShape_SetChainSegment(kpShapeId shapeId, const kpChainSegment* chainSegment) {
  if (!kpIsValidChainSegment(*chainSegment)) {
    KP_INVALID_INPUT("kpIsValidChainSegment( chainSegment )", "kpShape_SetChainSegment");
    return;
  }
  ShapeRef r = Lookup(shapeId);
  if (r.world->locked) return;
  kpShape* shape = r.shape;
  // A chain's segments stay the chain's.
  if (shape->type == kpChainSegmentShape && shape->geometry.chainSegment.chainId != KP_NULL_INDEX) return;
  if (TooShort(chainSegment->segment.point1, chainSegment->segment.point2)) return;
  KP_RECORD(r.world, ShapeSetChainSegment, shapeId, chainSegment);
  kpChainSegment freeStanding = *chainSegment;
  freeStanding.chainId = KP_NULL_INDEX;
  ReplaceGeometry(r.world, shape, &freeStanding, kpChainSegmentShape);
}

// ---- Contacts, bounds, mass ------------------------------------------------------------------

int kpShape_GetContactCapacity(kpShapeId shapeId) {
  ShapeRef r = Lookup(shapeId);
  if (r.world->locked || r.shape->sensorIndex != KP_NULL_INDEX) return 0;
  return r.world->bodies.data[r.shape->bodyId].contactCount;
}

int kpShape_GetContactData(kpShapeId shapeId, kpContactData* contactData, int capacity) {
  ShapeRef r = Lookup(shapeId);
  kpWorld* world = r.world;
  if (world->locked || r.shape->sensorIndex != KP_NULL_INDEX || capacity <= 0) return 0;
  int id = r.shape->id;
  const kpBody* body = world->bodies.data + r.shape->bodyId;
  int index = 0;
  for (int contactKey = body->headContactKey; contactKey != KP_NULL_INDEX && index < capacity;) {
    kpContact* contact = world->contacts.data + (contactKey >> 1);
    contactKey = contact->edges[contactKey & 1].nextKey;
    if (contact->shapeIdA != id && contact->shapeIdB != id) continue;
    if ((contact->flags & kp_contactTouchingFlag) == 0) continue;
    kpContactData* data = contactData + index;
    data->contactId = kpMakeContactId(world, contact->contactId);
    data->shapeIdA = kpMakeShapeId(world, contact->shapeIdA);
    data->shapeIdB = kpMakeShapeId(world, contact->shapeIdB);
    data->manifold = kpGetContactSim(world, contact)->manifold;
    index += 1;
  }
  return index;
}

kpMassData kpShape_ComputeMassData(kpShapeId shapeId) { return kpComputeShapeMass(Lookup(shapeId).shape); }

// ---- Queries ---------------------------------------------------------------------------------

bool kpShape_TestPoint(kpShapeId shapeId, kpVec2 point) {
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
  input.origin = {q.s * (0.0f - d.y) + (0.0f - d.x) * q.c, q.c * (0.0f - d.y) + (0.0f - d.x) * -q.s};
  input.translation = {q.s * t.y + t.x * q.c, q.c * t.y + t.x * -q.s};
  input.maxFraction = 1.0f;

  kpCastOutput output = RayCastByType(r.shape, input);
  kpVec2 pt = output.point;
  output.normal = RotateBack(output.normal, q);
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
  input.proxyA = kpMakeShapeDistanceProxy(r.shape);
  kpVec2 origin = {0.0f, 0.0f};
  input.proxyB = kpMakeProxy(&origin, 1, 0.0f);
  float dx = target.x - p.x;
  float dy = target.y - p.y;
  input.transform.p = {dx * q.c + dy * q.s, dy * q.c - dx * q.s};
  input.transform.q = {q.s * 0.0f + q.c, q.c * 0.0f - q.s};
  input.useRadii = true;
  kpSimplexCache cache = {};
  kpDistanceOutput output = kpComputeShapeDistance(&input, &cache, nullptr, 0);
  kpVec2 a = output.pointA;
  return {q.c * a.x - q.s * a.y + p.x, q.s * a.x + q.c * a.y + p.y};
}

void kpShape_ApplyWind(kpShapeId shapeId, kpVec2 wind, float drag, float lift, bool wake) {
  if (kpCheckFails(kpIsValidVec2(wind), "kpIsValidVec2( wind )", "kpShape_ApplyWind") ||
      kpCheckFails(kpIsValidFloat(drag), "kpIsValidFloat( drag )", "kpShape_ApplyWind") ||
      kpCheckFails(kpIsValidFloat(lift), "kpIsValidFloat( lift )", "kpShape_ApplyWind")) {
    return;
  }
  ShapeRef r = Lookup(shapeId);
  KP_RECORD(r.world, ShapeApplyWind, shapeId, wind, drag, lift, wake);
  kpWorld* world = r.world;
  const kpShape* shape = r.shape;
  int type = shape->type;
  if (type != kpCircleShape && type != kpCapsuleShape && type != kpPolygonShape) return;
  kpBody* body = world->bodies.data + shape->bodyId;
  if (body->type != kpDynamicBody || body->setIndex == kp_disabledSet) return;
  if (body->setIndex >= kp_firstSleepingSet) {
    if (!wake) return;
    kpWakeBody(world, body);
  }
  kpBodySim* sim = kpGetBodySim(world, body);
  const kpBodyState* state = kpGetBodyState(world, body);

  float L = kpGetLengthUnitsPerMeter();
  float rho = 1.225f / ((L * L) * L);
  const float eps = kpTinySquaredLength;
  float c = sim->transform.q.c;
  float s = sim->transform.q.s;
  kpVec2 lc = sim->localCenter;
  kpVec2 v = state->linearVelocity;
  float w = state->angularVelocity;

  kpVec2 d = {shape->localCentroid.x - lc.x, shape->localCentroid.y - lc.y};
  kpVec2 rr = {c * d.x - s * d.y, d.x * s + d.y * c};

  kpVec2 u = {wind.x - (v.x + -w * rr.y) * drag, wind.y - (v.y + w * rr.x) * drag};
  float speedSquared = u.x * u.x + u.y * u.y;
  float speed = 0.0f;
  if (speedSquared > eps) {
    speed = kpSqrt(speedSquared);
    float inv = 1.0f / speed;
    u = {u.x * inv, u.y * inv};
  } else {
    u = {0.0f, 0.0f};
  }

  kpVec2 force = {0.0f, 0.0f};
  float torque = 0.0f;
  const kpShapeGeometry& g = shape->geometry;
  if (type == kpCircleShape) {
    float R = g.circle.radius;
    float F = (((rho * 0.5f) * (R + R)) * speed) * speed;
    force = {u.x * F, F * u.y};
    torque = rr.x * force.y - rr.y * force.x;
  } else if (type == kpCapsuleShape) {
    float R = g.capsule.radius;
    kpVec2 e = {g.capsule.center2.x - g.capsule.center1.x, g.capsule.center2.y - g.capsule.center1.y};
    kpVec2 a = {c * e.x - s * e.y, e.x * s + e.y * c};
    float width = kpAbsFloat(u.y * a.x - a.y * u.x) + (R + R);
    kpVec2 n;
    float lengthSquared = a.x * a.x + a.y * a.y;
    if (lengthSquared > eps) {
      float inv = 1.0f / kpSqrt(lengthSquared);
      kpVec2 t = {a.x * inv, a.y * inv};
      if (-t.y * u.x + u.y * t.x > 0.0f) {
        n = {t.y, -t.x};
      } else {
        n = {-t.y, t.x};
      }
    } else {
      n = {-0.0f, 0.0f};
    }
    float m = u.y * n.x - n.y * u.x;
    float F = (((rho * 0.5f) * width) * speed) * speed;
    force = {((-m * u.y) * lift + u.x) * F, ((m * u.x) * lift + u.y) * F};
    // The force acts at the capsule surface facing the wind.
    torque = (n.x * R + rr.x) * force.y - (R * n.y + rr.y) * force.x;
  } else {
    const kpPolygon& polygon = g.polygon;
    int count = kpUsableProxyCount(polygon.count);
    if (count >= 1) {
      kpVec2 prev = polygon.vertices[count - 1];
      for (int i = 0; i < count; ++i) {
        kpVec2 vertex = polygon.vertices[i];
        float ex = vertex.x - prev.x;
        float ey = vertex.y - prev.y;
        kpVec2 e = {c * ex - s * ey, ex * s + ey * c};
        float cr = u.y * e.x - u.x * e.y;
        if (cr > 0.0f) {
          float lengthSquared = e.x * e.x + e.y * e.y;
          kpVec2 n;
          if (lengthSquared > eps) {
            float gInv = 1.0f / kpSqrt(lengthSquared);
            n = {e.y * gInv, -(gInv * e.x)};
          } else {
            n = {0.0f, -0.0f};
          }
          float m = n.x * u.y - n.y * u.x;
          float F = (((rho * 0.5f) * cr) * speed) * speed;
          kpVec2 f = {((-m * u.y) * lift + u.x) * F, ((m * u.x) * lift + u.y) * F};
          kpVec2 h = {(prev.x * 0.5f + vertex.x * 0.5f) - lc.x, (prev.y * 0.5f + vertex.y * 0.5f) - lc.y};
          kpVec2 ph = {c * h.x - s * h.y, h.x * s + h.y * c};
          force = {force.x + f.x, force.y + f.y};
          torque = (ph.x * f.y - ph.y * f.x) + torque;
        }
        prev = vertex;
      }
    }
  }

  sim->force = {force.x + sim->force.x, force.y + sim->force.y};
  sim->torque = torque + sim->torque;
}
