/*
 * Creates, updates and destroys contacts between pairs of shapes. Creation picks the collide
 * function and shape order from a type-by-type registry, links the contact into both bodies'
 * contact lists, records its pair key in the broad phase's pair set and appends a zeroed sim to
 * the awake or disabled solver set, with no colour yet. Each update builds the manifold in shape
 * A's frame, turns it back to world orientation, remixes the materials and carries impulses over
 * from matching old points. Destruction undoes creation step by step and frees the id; a contact's
 * setIndex, colorIndex and localIndex decide where its sim is found.
 */
#include "physics/world/contact.h"

#include <cstring>

#include "physics/world/body.h"
#include "physics/world/broad_phase.h"
#include "physics/world/constraint_graph.h"
#include "physics/world/island.h"
#include "physics/world/shape.h"
#include "physics/world/solver_set.h"
#include "physics/world/world.h"

namespace {

// Takes one edge out of its body's doubly linked contact list.
void UnlinkEdge(kpWorld* world, kpContact* contact, int edgeIndex) {
  const kpContactEdge& edge = contact->edges[edgeIndex];
  kpBody* body = world->bodies.data + edge.bodyId;
  // Keys pack contactId << 1 | edgeIndex, so key 15 means contact 7, edge 1; the neighbours are
  // joined to each other around this edge.
  if (edge.prevKey != KP_NULL_INDEX) {
    world->contacts.data[edge.prevKey >> 1].edges[edge.prevKey & 1].nextKey = edge.nextKey;
  }
  if (edge.nextKey != KP_NULL_INDEX) {
    world->contacts.data[edge.nextKey >> 1].edges[edge.nextKey & 1].prevKey = edge.prevKey;
  }
  int key = (contact->contactId << 1) | edgeIndex;
  // When this edge was the head, the head moves to the next edge, so the body never points at the
  // removed contact.
  if (body->headContactKey == key) body->headContactKey = edge.nextKey;
  body->contactCount -= 1;
}

}  // namespace

kpContactSim* kpGetContactSim(kpWorld* world, kpContact* contact) {
  // Only an awake contact that has been given a colour lives in the graph; every other contact
  // keeps its sim in its solver set's array.
  if (contact->setIndex == kp_awakeSet && contact->colorIndex != KP_NULL_INDEX) {
    return world->constraintGraph.colors[contact->colorIndex].contactSims.data + contact->localIndex;
  }
  return world->solverSets.data[contact->setIndex].contactSims.data + contact->localIndex;
}

kpContactId kpMakeContactId(kpWorld* world, int contactId) {
  // The index is stored one higher, so a zeroed id decodes to -1 and kpContact_GetData rejects it;
  // the generation makes an id stale once its slot is reused.
  return {contactId + 1, world->worldId, 0, world->contacts.data[contactId].generation};
}

void kpDestroyContact(kpWorld* world, kpContact* contact) {
  // Undoes the key that kpCreateContact added for this shape pair.
  kpRemoveKey(&world->broadPhase.pairSet, kpShapePairKey(contact->shapeIdA, contact->shapeIdB));

  bool touching = (contact->flags & kp_contactTouchingFlag) != 0;
  // The event is built here because kpMakeContactId reads contactId, which is reset further down.
  if (touching && (contact->flags & kp_contactEnableContactEvents) != 0) {
    kpContactEndTouchEvent event = {kpMakeShapeId(world, contact->shapeIdA), kpMakeShapeId(world, contact->shapeIdB),
                                    kpMakeContactId(world, contact->contactId)};
    kpArray_Push(world->contactEndEvents[world->endEventArrayIndex], event);
  }

  UnlinkEdge(world, contact, 0);
  UnlinkEdge(world, contact, 1);

  if (contact->islandId != KP_NULL_INDEX) kpUnlinkContact(world, contact);

  // Same split as kpGetContactSim: no colour means the sim sits in its solver set, and a
  // swap-moved sim's contact gets the freed index.
  if (contact->colorIndex == KP_NULL_INDEX) {
    kpSolverSet* set = world->solverSets.data + contact->setIndex;
    int localIndex = contact->localIndex;
    if (kpArray_RemoveSwap(set->contactSims, localIndex)) {
      world->contacts.data[set->contactSims.data[localIndex].contactId].localIndex = localIndex;
    }
  } else {
    kpRemoveContactFromGraph(world, contact->edges[0].bodyId, contact->edges[1].bodyId, contact->colorIndex,
                             contact->localIndex);
  }

  int contactId = contact->contactId;
  // kpContact_GetData treats a null contactId as freed; the generation is kept, so the next
  // contact in this slot gets a higher one and old ids stay stale.
  contact->contactId = KP_NULL_INDEX;
  contact->setIndex = KP_NULL_INDEX;
  contact->colorIndex = KP_NULL_INDEX;
  contact->localIndex = KP_NULL_INDEX;
  kpFreeId(&world->contactIdPool, contactId);

  // Only a touching contact wakes its bodies; the edges' body ids are still readable after the id
  // is freed.
  if (touching) {
    kpWakeBody(world, world->bodies.data + contact->edges[0].bodyId);
    kpWakeBody(world, world->bodies.data + contact->edges[1].bodyId);
  }
}

// ---- Manifold registry ------------------------------------------------------------------

namespace {

// Every manifold function sees shape B's body relative to shape A's body and
// the contact's simplex cache, which only the chain functions against
// polygons and capsules use.
typedef kpLocalManifold kpManifoldFcn(const kpShape* shapeA, const kpShape* shapeB, kpTransform xf,
                                      kpSimplexCache* cache);

// Each wrapper hands the two shapes' geometry to its collide function in registry order and
// ignores the cache; only the two chain wrappers below pass it on.
kpLocalManifold kpCircleManifold(const kpShape* shapeA, const kpShape* shapeB, kpTransform xf, kpSimplexCache*) {
  return kpCollideCircles(shapeA->geometry.circle, shapeB->geometry.circle, xf);
}

kpLocalManifold kpCapsuleAndCircleManifold(const kpShape* shapeA, const kpShape* shapeB, kpTransform xf,
                                           kpSimplexCache*) {
  return kpCollideCapsuleAndCircle(shapeA->geometry.capsule, shapeB->geometry.circle, xf);
}

kpLocalManifold kpCapsuleManifold(const kpShape* shapeA, const kpShape* shapeB, kpTransform xf, kpSimplexCache*) {
  return kpCollideCapsules(shapeA->geometry.capsule, shapeB->geometry.capsule, xf);
}

kpLocalManifold kpSegmentAndCircleManifold(const kpShape* shapeA, const kpShape* shapeB, kpTransform xf,
                                           kpSimplexCache*) {
  return kpCollideSegmentAndCircle(shapeA->geometry.segment, shapeB->geometry.circle, xf);
}

kpLocalManifold kpSegmentAndCapsuleManifold(const kpShape* shapeA, const kpShape* shapeB, kpTransform xf,
                                            kpSimplexCache*) {
  return kpCollideSegmentAndCapsule(shapeA->geometry.segment, shapeB->geometry.capsule, xf);
}

kpLocalManifold kpSegmentAndPolygonManifold(const kpShape* shapeA, const kpShape* shapeB, kpTransform xf,
                                            kpSimplexCache*) {
  return kpCollideSegmentAndPolygon(shapeA->geometry.segment, shapeB->geometry.polygon, xf);
}

kpLocalManifold kpPolygonAndCircleManifold(const kpShape* shapeA, const kpShape* shapeB, kpTransform xf,
                                           kpSimplexCache*) {
  return kpCollidePolygonAndCircle(shapeA->geometry.polygon, shapeB->geometry.circle, xf);
}

kpLocalManifold kpPolygonAndCapsuleManifold(const kpShape* shapeA, const kpShape* shapeB, kpTransform xf,
                                            kpSimplexCache*) {
  return kpCollidePolygonAndCapsule(shapeA->geometry.polygon, shapeB->geometry.capsule, xf);
}

kpLocalManifold kpPolygonManifold(const kpShape* shapeA, const kpShape* shapeB, kpTransform xf, kpSimplexCache*) {
  return kpCollidePolygons(shapeA->geometry.polygon, shapeB->geometry.polygon, xf);
}

kpLocalManifold kpChainSegmentAndCircleManifold(const kpShape* shapeA, const kpShape* shapeB, kpTransform xf,
                                                kpSimplexCache*) {
  return kpCollideChainSegmentAndCircle(shapeA->geometry.chainSegment, shapeB->geometry.circle, xf);
}

kpLocalManifold kpChainSegmentAndCapsuleManifold(const kpShape* shapeA, const kpShape* shapeB, kpTransform xf,
                                                 kpSimplexCache* cache) {
  // The cache lives in the contact sim, so it starts empty from kpCreateContact's zeroing and
  // carries over from one update to the next.
  return kpCollideChainSegmentAndCapsule(shapeA->geometry.chainSegment, shapeB->geometry.capsule, xf, cache);
}

kpLocalManifold kpChainSegmentAndPolygonManifold(const kpShape* shapeA, const kpShape* shapeB, kpTransform xf,
                                                 kpSimplexCache* cache) {
  return kpCollideChainSegmentAndPolygon(shapeA->geometry.chainSegment, shapeB->geometry.polygon, xf, cache);
}

// One registry cell: the manifold function for the pair and whether the cell's shape order is the
// order a contact stores.
struct kpContactRegister {
  kpManifoldFcn* fcn;
  bool primary;  // false: the pair is stored with its shapes swapped
};

// Indexed [type of shape A][type of shape B]. Segments and chain segments
// never collide with each other or themselves.
constexpr kpContactRegister kp_contactRegistry[kpShapeTypeCount][kpShapeTypeCount] = {
    {{kpCircleManifold, true},
     {kpCapsuleAndCircleManifold, false},
     {kpSegmentAndCircleManifold, false},
     {kpPolygonAndCircleManifold, false},
     {kpChainSegmentAndCircleManifold, false}},
    {{kpCapsuleAndCircleManifold, true},
     {kpCapsuleManifold, true},
     {kpSegmentAndCapsuleManifold, false},
     {kpPolygonAndCapsuleManifold, false},
     {kpChainSegmentAndCapsuleManifold, false}},
    {{kpSegmentAndCircleManifold, true},
     {kpSegmentAndCapsuleManifold, true},
     {nullptr, false},
     {kpSegmentAndPolygonManifold, true},
     {nullptr, false}},
    {{kpPolygonAndCircleManifold, true},
     {kpPolygonAndCapsuleManifold, true},
     {kpSegmentAndPolygonManifold, false},
     {kpPolygonManifold, true},
     {kpChainSegmentAndPolygonManifold, false}},
    {{kpChainSegmentAndCircleManifold, true},
     {kpChainSegmentAndCapsuleManifold, true},
     {nullptr, false},
     {kpChainSegmentAndPolygonManifold, true},
     {nullptr, false}},
};

// Pushes one edge of the contact at the head of its body's contact list.
void LinkEdge(kpWorld* world, kpContact* contact, int edgeIndex, kpBody* body) {
  // Must run after contactId is set, because the key is built from it; contact 4, edge 0 gives key
  // 8.
  int key = (contact->contactId << 1) | edgeIndex;
  kpContactEdge& edge = contact->edges[edgeIndex];
  edge.bodyId = body->id;
  edge.prevKey = KP_NULL_INDEX;
  edge.nextKey = body->headContactKey;
  // The old head's prevKey now points back at the new edge, keeping the list doubly linked.
  if (body->headContactKey != KP_NULL_INDEX) {
    int headKey = body->headContactKey;
    world->contacts.data[headKey >> 1].edges[headKey & 1].prevKey = key;
  }
  body->headContactKey = key;
  body->contactCount += 1;
}

// A contact sim names an awake body by its index in the awake set and a
// static body by -2 - its index in the static set; any other body is found
// through its body record.
int BodySimIndex(const kpBody* body) {
  // Static localIndex 3 becomes -5, and -2 - (-5) gives 3 back; every encoded static index is -2
  // or below.
  if (body->setIndex == kp_awakeSet) return body->localIndex;
  if (body->setIndex == kp_staticSet) return -2 - body->localIndex;
  return KP_NULL_INDEX;
}

// The radius that rolling resistance acts through; segments have none.
float RollingRadius(const kpShape* shape) {
  // Segments and chain segments fall to the default and add no rolling radius.
  switch (shape->type) {
    case kpCircleShape:
      return shape->geometry.circle.radius;
    case kpCapsuleShape:
      return shape->geometry.capsule.radius;
    case kpPolygonShape:
      return shape->geometry.polygon.radius;
    default:
      return 0.0f;
  }
}

}  // namespace

// The table is symmetric in this respect: both orders of a pair share a function or are both null.
bool kpCanCollide(int shapeTypeA, int shapeTypeB) { return kp_contactRegistry[shapeTypeA][shapeTypeB].fcn != nullptr; }

// For each colliding pair of different types exactly one order is primary; the circle, capsule and
// polygon diagonal cells are primary.
bool kpIsPrimaryPair(int shapeTypeA, int shapeTypeB) {
  const kpContactRegister& entry = kp_contactRegistry[shapeTypeA][shapeTypeB];
  return entry.fcn != nullptr && entry.primary;
}

float kpMixFriction(const kpWorld* world, const kpShape* shapeA, const kpShape* shapeB) {
  const kpSurfaceMaterial& a = shapeA->material;
  const kpSurfaceMaterial& b = shapeB->material;
  // A world callback replaces the mix entirely. Otherwise the geometric mean is used: 0.4 and 0.9
  // give 0.6, and zero on either side gives zero.
  if (world->frictionCallback != nullptr) {
    return world->frictionCallback(a.friction, a.userMaterialId, b.friction, b.userMaterialId);
  }
  return kpSqrt(a.friction * b.friction);
}

float kpMixRestitution(const kpWorld* world, const kpShape* shapeA, const kpShape* shapeB) {
  const kpSurfaceMaterial& a = shapeA->material;
  const kpSurfaceMaterial& b = shapeB->material;
  // Otherwise the larger value wins, so 0.2 and 0.5 give 0.5.
  if (world->restitutionCallback != nullptr) {
    return world->restitutionCallback(a.restitution, a.userMaterialId, b.restitution, b.userMaterialId);
  }
  return kpMaxFloat(a.restitution, b.restitution);
}

void kpCreateContact(kpWorld* world, kpShape* shapeA, kpShape* shapeB) {
  const kpContactRegister& entry = kp_contactRegistry[shapeA->type][shapeB->type];
  // Pairs with no collide function get no contact and no pair key.
  if (entry.fcn == nullptr) return;
  // After the swap shapeA's type is the row of a primary cell; a circle and a polygon become
  // polygon, then circle. This way kpUpdateContact's lookup on the stored order finds the
  // function.
  if (!entry.primary) {
    kpShape* swap = shapeA;
    shapeA = shapeB;
    shapeB = swap;
  }

  kpBody* bodyA = world->bodies.data + shapeA->bodyId;
  kpBody* bodyB = world->bodies.data + shapeB->bodyId;
  // If neither body is awake, the contact goes to the disabled set rather than to either body's
  // own set.
  bool awake = bodyA->setIndex == kp_awakeSet || bodyB->setIndex == kp_awakeSet;
  int setIndex = awake ? int(kp_awakeSet) : int(kp_disabledSet);
  kpSolverSet* set = world->solverSets.data + setIndex;

  int contactId = kpAllocId(&world->contactIdPool);
  // A fresh id equal to the count grows the array by one zeroed record; a reused id keeps its old
  // record, whose generation is bumped below.
  if (contactId == world->contacts.count) kpArray_AddZeroed(world->contacts);

  uint32_t flags = 0;
  // Recycling needs the flag on both bodies; contact events need it on only one shape.
  if ((bodyA->flags & kp_enableContactRecycling) != 0 && (bodyB->flags & kp_enableContactRecycling) != 0) {
    flags |= kp_contactEnableRecycling;
  }
  if (shapeA->enableContactEvents || shapeB->enableContactEvents) flags |= kp_contactEnableContactEvents;

  kpContact* contact = world->contacts.data + contactId;
  // Read before the sim is appended, so it equals the new sim's index.
  contact->localIndex = set->contactSims.count;
  // Bumped on every creation, so an id made for an earlier contact in this slot fails
  // kpContact_GetData's generation check.
  contact->generation += 1;
  contact->contactId = contactId;
  contact->setIndex = setIndex;
  contact->colorIndex = KP_NULL_INDEX;
  contact->islandId = KP_NULL_INDEX;
  contact->islandIndex = KP_NULL_INDEX;
  contact->shapeIdA = shapeA->id;
  contact->shapeIdB = shapeB->id;
  contact->flags = flags;

  LinkEdge(world, contact, 0, bodyA);
  LinkEdge(world, contact, 1, bodyB);

  kpAddKey(&world->broadPhase.pairSet, kpShapePairKey(shapeA->id, shapeB->id));

  // Zeroed first, so the simplex cache starts empty and no byte of the record
  // depends on the heap.
  kpContactSim* sim = kpArray_AddZeroed(set->contactSims);
  sim->contactId = contactId;
  sim->bodySimIndexA = BodySimIndex(bodyA);
  sim->bodySimIndexB = BodySimIndex(bodyB);
  sim->shapeIdA = shapeA->id;
  sim->shapeIdB = shapeB->id;
  sim->friction = kpMixFriction(world, shapeA, shapeB);
  sim->restitution = kpMixRestitution(world, shapeA, shapeB);
  sim->tangentSpeed = 0.0f;
  sim->simFlags = flags;
  // Pre-solve events are recorded only in the sim flags, never in the contact's own flags.
  if (shapeA->enablePreSolveEvents || shapeB->enablePreSolveEvents) sim->simFlags |= kp_simEnablePreSolveEvents;
}

bool kpUpdateContact(kpWorld* world, kpContactSim* contactSim, kpShape* shapeA, kpTransform transformA,
                     kpVec2 centerOffsetA, kpShape* shapeB, kpTransform transformB, kpVec2 centerOffsetB) {
  // Copied before the manifold is wiped below, since warm starting needs the old points and
  // impulses.
  const kpManifold oldManifold = contactSim->manifold;

  float ca = transformA.q.c, sa = transformA.q.s;
  float cb = transformB.q.c, sb = transformB.q.s;
  kpVec2 pA = transformA.p, pB = transformB.p;
  float dx = pB.x - pA.x;
  float dy = pB.y - pA.y;
  kpTransform xf;
  // xf is B's transform in A's frame: the rotation is the inverse of qA times qB, and the offset
  // is pB - pA turned by minus A's angle. Example: A at the origin turned 90 degrees (c 0, s 1)
  // and B at (0, 2) give xf.p = (2, 0).
  xf.q.c = ca * cb + sb * sa;
  xf.q.s = sb * ca - cb * sa;
  xf.p.x = dx * ca + dy * sa;
  xf.p.y = dy * ca - dx * sa;

  // Uses the stored shape order; for a contact made by kpCreateContact this is a primary cell with
  // a function.
  kpManifoldFcn* fcn = kp_contactRegistry[shapeA->type][shapeB->type].fcn;
  kpLocalManifold local = fcn(shapeA, shapeB, xf, &contactSim->cache);

  kpManifold* manifold = &contactSim->manifold;
  // Zeroing drops every old impulse, so anything carried over must come from oldManifold.
  memset(static_cast<void*>(manifold), 0, sizeof(kpManifold));
  manifold->pointCount = local.pointCount;
  manifold->normal.x = local.normal.x * ca - local.normal.y * sa;
  manifold->normal.y = local.normal.y * ca + local.normal.x * sa;
  for (int i = 0; i < local.pointCount; ++i) {
    const kpLocalManifoldPoint& lp = local.points[i];
    kpManifoldPoint& mp = manifold->points[i];
    mp.id = lp.id;
    mp.anchorA.x = lp.anchor.x * ca - lp.anchor.y * sa;
    mp.anchorA.y = lp.anchor.y * ca + lp.anchor.x * sa;
    // Normal and anchors are turned back by qA only. anchorA stays relative to A's position, and
    // anchorB is the same point relative to B's: anchorA (1, 0) with pA (0, 0) and pB (3, 0) gives
    // anchorB (-2, 0).
    mp.anchorB.x = (pA.x - pB.x) + mp.anchorA.x;
    mp.anchorB.y = (pA.y - pB.y) + mp.anchorA.y;
    mp.separation = lp.separation;
  }

  // Materials are mixed again on every update, so material changes reach existing contacts.
  contactSim->friction = kpMixFriction(world, shapeA, shapeB);
  contactSim->restitution = kpMixRestitution(world, shapeA, shapeB);
  const kpSurfaceMaterial& materialA = shapeA->material;
  const kpSurfaceMaterial& materialB = shapeB->material;
  // The larger resistance times the larger radius: 0.1 and 0 with radii 0.5 and 0.3 give 0.05.
  if (materialA.rollingResistance > 0.0f || materialB.rollingResistance > 0.0f) {
    float resistance = kpMaxFloat(materialA.rollingResistance, materialB.rollingResistance);
    contactSim->rollingResistance = resistance * kpMaxFloat(RollingRadius(shapeA), RollingRadius(shapeB));
  } else {
    contactSim->rollingResistance = 0.0f;
  }
  // The two shapes' tangent speeds add rather than mix.
  contactSim->tangentSpeed = materialA.tangentSpeed + materialB.tangentSpeed;

  // No points means not touching and no hit event; the method returns false and skips warm
  // starting.
  if (manifold->pointCount == 0) {
    contactSim->simFlags &= ~uint32_t(kp_simEnableHitEvent | kp_simTouchingFlag);
    return false;
  }

  // The callback sees anchors still relative to the transform positions, since the centre offsets
  // are subtracted only further down.
  if (world->preSolveFcn != nullptr && (contactSim->simFlags & kp_simEnablePreSolveEvents) != 0) {
    // The callback's answer is not used: it disables the contact for this
    // step by emptying the manifold.
    world->preSolveFcn(kpMakeShapeId(world, shapeA->id), kpMakeShapeId(world, shapeB->id), manifold,
                       world->preSolveContext);
    if (manifold->pointCount == 0) {
      contactSim->simFlags &= ~uint32_t(kp_simEnableHitEvent | kp_simTransformsCached | kp_simTouchingFlag);
      return false;
    }
  }

  if (shapeA->enableHitEvents || shapeB->enableHitEvents) {
    contactSim->simFlags |= kp_simEnableHitEvent;
  } else {
    contactSim->simFlags &= ~uint32_t(kp_simEnableHitEvent);
  }
  // The rolling impulse carries over whatever happens to the points.
  manifold->rollingImpulse = oldManifold.rollingImpulse;

  for (int i = 0; i < manifold->pointCount; ++i) {
    kpManifoldPoint& mp = manifold->points[i];
    // Every new point starts cold; only a matching old point restores normal and tangent impulse,
    // while totalNormalImpulse and normalVelocity always restart at zero.
    mp.persisted = 0;
    mp.normalImpulse = 0.0f;
    mp.tangentImpulse = 0.0f;
    mp.totalNormalImpulse = 0.0f;
    mp.normalVelocity = 0.0f;
    // From here on, anchors are relative to each body's position shifted by the given centre
    // offset.
    mp.anchorA = kpSub(mp.anchorA, centerOffsetA);
    mp.anchorB = kpSub(mp.anchorB, centerOffsetB);
    // Warm starting: the first old point of the same feature hands over its impulses.
    for (int j = 0; j < oldManifold.pointCount; ++j) {
      const kpManifoldPoint& old = oldManifold.points[j];
      // Matching is by feature id alone: a vanished feature's impulse is dropped, and the break
      // keeps at most one old point per new point.
      if (old.id == mp.id) {
        mp.persisted = 1;
        mp.normalImpulse = old.normalImpulse;
        mp.tangentImpulse = old.tangentImpulse;
        break;
      }
    }
  }

  contactSim->simFlags |= kp_simTouchingFlag;
  return true;
}

kpContactData kpContact_GetData(kpContactId contactId) {
  kpContactData data;
  // Every field stays zero when the id is out of range, freed or stale.
  memset(static_cast<void*>(&data), 0, sizeof(data));
  kpWorld* world = kpGetWorld(contactId.world0);
  int id = contactId.index1 - 1;
  // An id from an end event names a freed slot (or one reused since): its
  // set index no longer leads to a record.
  if (id < 0 || id >= world->contacts.count) return data;
  kpContact* contact = world->contacts.data + id;
  // A freed slot has a null contactId; a slot reused since then has a newer generation.
  if (contact->contactId == KP_NULL_INDEX || contact->generation != contactId.generation) return data;
  const kpContactSim* sim = kpGetContactSim(world, contact);
  data.contactId = contactId;
  data.shapeIdA = kpMakeShapeId(world, contact->shapeIdA);
  data.shapeIdB = kpMakeShapeId(world, contact->shapeIdB);
  data.manifold = sim->manifold;
  return data;
}
