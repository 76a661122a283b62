// The per-shape interface: creation and destruction, whose work and the
// proxies are in world/shape.cpp; identity, materials, filter, event flags,
// geometry getters and setters, contact data, mass and wind, whose force is
// worked out in world/wind.cpp. The point test, ray cast and closest point of
// a shape record nothing and are in world/shape_query.cpp.
#include <cstring>

#include "physics/api/field_checks.h"
#include "physics/api/shape_fields.h"
#include "physics/world/body.h"
#include "physics/world/contact.h"
#include "physics/io/recording.h"
#include "physics/world/shape.h"
#include "physics/world/solver_set.h"
#include "physics/world/world.h"

namespace {

// Pairs a world with the shape found in it. One Lookup thus gives both the world, needed for the
// lock test and for recording, and the shape to read or change.
struct ShapeRef {
  kpWorld* world;
  kpShape* shape;
};

ShapeRef Lookup(kpShapeId shapeId) {
  // The world comes from the id's world0 index and the shape from kpGetShape in that world. No
  // lock is tested here, so each caller tests world->locked itself where it needs to.
  kpWorld* world = kpGetWorld(shapeId.world0);
  return {world, kpGetShape(world, shapeId)};
}

// Replaces the geometry of a shape that passed every check: type, margin and
// a recreated proxy, which drops the shape's contacts.
void ReplaceGeometry(kpWorld* world, kpShape* shape, const void* geometry, kpShapeType type) {
  // The geometry and type are set before the margin because kpComputeShapeMargin reads the shape
  // itself and must see the new geometry. The proxy is reset last, with recreation requested.
  kpCopyShapeGeometry(shape, geometry, type);
  shape->type = type;
  shape->margin = kpComputeShapeMargin(shape);
  kpResetProxy(world, shape, true);
}

// Squared length of p2 - p1 not above the squared linear slop: too short to collide.
bool TooShort(kpVec2 p1, kpVec2 p2) {
  // Squared lengths are compared, so no square root is needed. Points (0,0) and (0,0) give 0,
  // which is at most the slop squared, so they count as too short.
  float slop = kpLinearSlop();
  float dx = p2.x - p1.x;
  float dy = p2.y - p1.y;
  return dx * dx + dy * dy <= slop * slop;
}

}  // namespace

// ---- Creation and destruction ----------------------------------------------------------------

// Each records even a call the common creation refused (density, material or
// lock), with the null id; a refused geometry records nothing.
kpShapeId kpCreateCircleShape(kpBodyId bodyId, const kpShapeDef* def, const kpCircle* circle) {
  // The geometry is checked first, then kpCreateShape does the common creation. The record is
  // written with whatever id came back, null included.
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
  // A capsule whose two centers lie within the linear slop of each other is refused with the null
  // id, after passing the validity check, with no log and no record.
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
  // The segment gets the same length test, applied to its two points.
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
  // The shape is created from a copy whose chainId is KP_NULL_INDEX, so the new segment belongs to
  // no chain and kpDestroyShape can later remove it. The caller's struct is left as given, and the
  // record holds the caller's version.
  kpChainSegment freeStanding = *chainSegment;
  freeStanding.chainId = KP_NULL_INDEX;
  kpShapeId id = kpCreateShape(bodyId, def, &freeStanding, kpChainSegmentShape);
  KP_RECORD_RET(kpGetWorld(bodyId.world0), CreateChainSegmentShape, bodyId, def, chainSegment, id);
  return id;
}

void kpDestroyShape(kpShapeId shapeId, bool updateBodyMass) {
  kpWorld* world = kpGetWorld(shapeId.world0);
  // A locked world refuses destruction before the shape is looked up or anything is recorded.
  if (world->locked) return;
  kpShape* shape = kpGetShape(world, shapeId);
  // A chain's segments live and die with the chain.
  if (shape->type == kpChainSegmentShape && shape->geometry.chainSegment.chainId != KP_NULL_INDEX) return;
  // Recording comes after both refusals, so only destructions that go ahead are recorded.
  KP_RECORD(world, DestroyShape, shapeId, updateBodyMass);
  // The body is found from shape->bodyId before kpDestroyShapeInternal runs. Its mass data is
  // recomputed only after the shape has been removed, and only when the caller asks for it.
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
  // The public world id holds the index plus one and the world's current generation, so a world0
  // of 2 gives index 3.
  return {uint16_t(shapeId.world0 + 1), world->generation};
}

void kpShape_SetUserData(kpShapeId shapeId, void* userData) { Lookup(shapeId).shape->userData = userData; }

// A shape counts as a sensor exactly when it holds a sensor index.
bool kpShape_IsSensor(kpShapeId shapeId) { return Lookup(shapeId).shape->sensorIndex != KP_NULL_INDEX; }

kpShapeType kpShape_GetType(kpShapeId shapeId) { return kpShapeType(Lookup(shapeId).shape->type); }

kpChainId kpShape_GetParentChain(kpShapeId shapeId) {
  ShapeRef r = Lookup(shapeId);
  // Shapes of other types and free-standing chain segments both give the null chain id.
  if (r.shape->type != kpChainSegmentShape) return kp_nullChainId;
  int chainId = r.shape->geometry.chainSegment.chainId;
  if (chainId == KP_NULL_INDEX) return kp_nullChainId;
  // The chain id is built like the other public ids, with the index plus one. Its generation is
  // read from the chain's slot in chainShapes.
  return {chainId + 1, shapeId.world0, r.world->chainShapes.data[chainId].generation};
}

// ---- Materials and filter --------------------------------------------------------------------

void kpShape_SetDensity(kpShapeId shapeId, float density, bool updateBodyMass) {
  if (kpCheckFails(kpIsValidFloat(density) && density >= 0.0f, "kpIsValidFloat( density ) && density >= 0.0f",
                   "kpShape_SetDensity"))
    return;
  ShapeRef r = Lookup(shapeId);
  // The lock is tested before recording, so a refused call leaves no record.
  if (r.world->locked) return;
  KP_RECORD(r.world, ShapeSetDensity, shapeId, density, updateBodyMass);
  // An unchanged density is still recorded but returns here, skipping the body mass update.
  if (density == r.shape->density) return;
  r.shape->density = density;
  // When updateBodyMass is false, the new density is stored but the body's mass data is left as it
  // was.
  if (updateBodyMass) kpUpdateBodyMassData(r.world, r.world->bodies.data + r.shape->bodyId);
}

void kpShape_SetSurfaceMaterial(kpShapeId shapeId, const kpSurfaceMaterial* surfaceMaterial) {
  if (kpCheckFails(kpIsValidMaterial(surfaceMaterial), "kpIsValidMaterial( surfaceMaterial )",
                   "kpShape_SetSurfaceMaterial"))
    return;
  // The world used for the record comes straight from the id, and the new material is then copied
  // into the shape's material.
  KP_RECORD(kpGetWorld(shapeId.world0), ShapeSetSurfaceMaterial, shapeId, surfaceMaterial);
  kpCopySurfaceMaterial(&Lookup(shapeId).shape->material, surfaceMaterial);
}

void kpShape_SetFilter(kpShapeId shapeId, kpFilter filter) {
  ShapeRef r = Lookup(shapeId);
  if (r.world->locked) return;
  KP_RECORD(r.world, ShapeSetFilter, shapeId, filter);
  kpFilter& current = r.shape->filter;
  // A filter equal in all three fields is recorded but changes nothing.
  if (filter.maskBits == current.maskBits && filter.categoryBits == current.categoryBits &&
      filter.groupIndex == current.groupIndex) {
    return;
  }
  // The proxy is recreated only when categoryBits change. A change of maskBits or groupIndex alone
  // resets it without recreation.
  bool recreate = filter.categoryBits != current.categoryBits;
  current.categoryBits = filter.categoryBits;
  current.maskBits = filter.maskBits;
  current.groupIndex = filter.groupIndex;
  kpResetProxy(r.world, r.shape, recreate);
}

// ---- Event flags -----------------------------------------------------------------------------

namespace {

// field is a pointer to a bool member of kpShape, so the four generated event setters share this
// body and each writes its own flag. A locked world leaves the flag as it was.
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

// The Friction row, for example, defines kpShape_SetFriction(kpShapeId, float friction) and runs
// KP_FIELD_CHECK_nonNegative on friction with the row's text and operation. It then looks the
// shape up, tests the lock, records ShapeSetFriction and writes material.friction.
#define KP_SHAPE_SET(Name, Type, field, value, check, checkText, operation) \
  void kpShape_Set##Name(kpShapeId shapeId, Type value) { \
    KP_FIELD_CHECK_##check(value, checkText, operation); \
    ShapeRef r = Lookup(shapeId); \
    if (r.world->locked) return; \
    KP_RECORD(r.world, ShapeSet##Name, shapeId, value); \
    r.shape->field = value; \
  }

// The Hit row, for example, defines kpShape_EnableHitEvents and kpShape_AreHitEventsEnabled, both
// on enableHitEvents. The getter reads the flag whatever the lock state.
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
  // Exactly sizeof(T) bytes are copied from the start of the geometry, whatever type the shape
  // holds. Callers should therefore ask for the type that kpShape_GetType reports.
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
  // Once the circle passes, the steps follow the usual setter order: lookup, lock test, record,
  // then replacement of the geometry.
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
  // The length test comes after the lock test and before recording, so a too-short capsule returns
  // with no log and no record.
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
  // As at creation, the new geometry is a copy marked with no chain, so the shape becomes a
  // free-standing segment.
  kpChainSegment freeStanding = *chainSegment;
  freeStanding.chainId = KP_NULL_INDEX;
  ReplaceGeometry(r.world, shape, &freeStanding, kpChainSegmentShape);
}

// ---- Contacts, bounds, mass ------------------------------------------------------------------

int kpShape_GetContactCapacity(kpShapeId shapeId) {
  ShapeRef r = Lookup(shapeId);
  // A locked world or a sensor reports a capacity of 0. Otherwise the body's contact count is
  // returned, and that count may include contacts of the body's other shapes.
  if (r.world->locked || r.shape->sensorIndex != KP_NULL_INDEX) return 0;
  return r.world->bodies.data[r.shape->bodyId].contactCount;
}

int kpShape_GetContactData(kpShapeId shapeId, kpContactData* contactData, int capacity) {
  ShapeRef r = Lookup(shapeId);
  kpWorld* world = r.world;
  // Nothing is written when the world is locked, the shape is a sensor or capacity is not
  // positive.
  if (world->locked || r.shape->sensorIndex != KP_NULL_INDEX || capacity <= 0) return 0;
  int id = r.shape->id;
  const kpBody* body = world->bodies.data + r.shape->bodyId;
  int index = 0;
  // The body's contacts form a list threaded through keys. The key shifted right by one is the
  // contact index, and its low bit picks which of the contact's two edges belongs to this body, so
  // key 7 means contact 3, edge 1. The loop ends at the list's end or once capacity entries are
  // filled.
  for (int contactKey = body->headContactKey; contactKey != KP_NULL_INDEX && index < capacity;) {
    kpContact* contact = world->contacts.data + (contactKey >> 1);
    // The next key is read before the filters below, so a skipped contact still advances the walk.
    contactKey = contact->edges[contactKey & 1].nextKey;
    // The list holds the contacts of every shape on the body. Those not involving this shape are
    // skipped, as are contacts without the touching flag.
    if (contact->shapeIdA != id && contact->shapeIdB != id) continue;
    if ((contact->flags & kp_contactTouchingFlag) == 0) continue;
    kpContactData* data = contactData + index;
    data->contactId = kpMakeContactId(world, contact->contactId);
    data->shapeIdA = kpMakeShapeId(world, contact->shapeIdA);
    data->shapeIdB = kpMakeShapeId(world, contact->shapeIdB);
    // The manifold is copied from the contact's sim, which kpGetContactSim finds.
    data->manifold = kpGetContactSim(world, contact)->manifold;
    index += 1;
  }
  // Returns the number of entries written, from 0 up to capacity.
  return index;
}

// The mass data is computed by kpComputeShapeMass from the shape alone, and nothing is changed or
// recorded.
kpMassData kpShape_ComputeMassData(kpShapeId shapeId) { return kpComputeShapeMass(Lookup(shapeId).shape); }

void kpShape_ApplyWind(kpShapeId shapeId, kpVec2 wind, float drag, float lift, bool wake) {
  // The wind and both coefficients must be valid, but drag and lift may be negative. The force
  // itself is computed in kpApplyWindInternal, with wake passed through.
  if (kpCheckFails(kpIsValidVec2(wind), "kpIsValidVec2( wind )", "kpShape_ApplyWind") ||
      kpCheckFails(kpIsValidFloat(drag), "kpIsValidFloat( drag )", "kpShape_ApplyWind") ||
      kpCheckFails(kpIsValidFloat(lift), "kpIsValidFloat( lift )", "kpShape_ApplyWind")) {
    return;
  }
  ShapeRef r = Lookup(shapeId);
  // The call is recorded before it is applied.
  KP_RECORD(r.world, ShapeApplyWind, shapeId, wind, drag, lift, wake);
  kpApplyWindInternal(r.world, r.shape, wind, drag, lift, wake);
}
