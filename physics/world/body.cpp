/*
 * Keeps each body consistent across the places that describe it: the body record, its sim and,
 * when awake, its state in the solver set it belongs to, the narrow phase's collide copy, its
 * island, and the contact sims that point at its sim. Creation, destruction, type changes and
 * enabling move a body between sets and then repair each of these in turn. The mass functions
 * rebuild inverse mass, inertia, centre and extents. Contact and joint lists are walked by key,
 * reading the next key before the current element can be destroyed or moved.
 */
#include "physics/world/body.h"

#include <cstring>

#include "physics/world/contact.h"
#include "physics/world/island.h"
#include "physics/joints/joint.h"
#include "physics/world/shape.h"
#include "physics/world/solver_set.h"
#include "physics/core/stack_allocator.h"
#include "physics/world/world.h"

namespace {

kpSolverSet* SetOf(kpWorld* world, int setIndex) { return world->solverSets.data + setIndex; }

// Destroys every contact of the body, reading the next key before each destruction.
void DestroyBodyContacts(kpWorld* world, kpBody* body) {
  int contactKey = body->headContactKey;
  while (contactKey != KP_NULL_INDEX) {
    // The key's high bits index the contact, and its low bit picks this body's edge, whose nextKey
    // continues the body's list.
    kpContact* contact = world->contacts.data + (contactKey >> 1);
    contactKey = contact->edges[contactKey & 1].nextKey;
    kpDestroyContact(world, contact);
  }
}

kpJoint* JointOfKey(kpWorld* world, int jointKey) { return world->joints.data + (jointKey >> 1); }

// Only the body record changes; kpSyncBodyFlags, called after it, copies the flag to the sim and
// state.
void SetDynamicFlag(kpBody* body) {
  if (body->type == kpDynamicBody) {
    body->flags |= kp_isDynamicFlag;
  } else {
    body->flags &= ~uint32_t(kp_isDynamicFlag);
  }
}

// The body's centre of mass moved: keep the motion of the body frame.
void MoveCenter(kpWorld* world, kpBody* body, kpBodySim* sim) {
  kpVec2 oldCenter = sim->center;
  kpVec2 lc = sim->localCenter;
  kpRot q = sim->transform.q;
  kpVec2 p = sim->transform.p;
  // The new centre is the local centre carried through the body transform: rotated by q, then
  // offset by p.
  kpVec2 newCenter = {q.c * lc.x - q.s * lc.y + p.x, q.s * lc.x + q.c * lc.y + p.y};
  sim->center = newCenter;
  sim->center0 = newCenter;
  kpBodyState* state = kpGetBodyState(world, body);
  if (state != nullptr) {
    float w = state->angularVelocity;
    float dx = newCenter.x - oldCenter.x;
    float dy = newCenter.y - oldCenter.y;
    // Adds w × d, where d runs from the old centre to the new, so the body frame keeps its motion.
    // For example, w = 2 and d = (1, 0) add (0, 2). A body outside the awake set has no state and
    // gets no change.
    state->linearVelocity = {state->linearVelocity.x + -w * dy, state->linearVelocity.y + w * dx};
  }
}

// Extents of every shape about the given point.
void ComputeExtents(kpWorld* world, kpBody* body, kpBodySim* sim, kpVec2 center) {
  // With no shapes the loop never runs, leaving minExtent at kpHuge() and maxExtent at 0.
  float minExtent = kpHuge();
  float maxExtent = 0.0f;
  for (int shapeId = body->headShapeId; shapeId != KP_NULL_INDEX; shapeId = world->shapes.data[shapeId].nextShapeId) {
    kpShapeExtent extent = kpComputeShapeExtent(world->shapes.data + shapeId, center);
    minExtent = kpMinFloat(minExtent, extent.minExtent);
    maxExtent = kpMaxFloat(maxExtent, extent.maxExtent);
  }
  sim->minExtent = minExtent;
  sim->maxExtent = maxExtent;
}

// No contact of the body may reuse its manifold at the next step.
void ClearContactCaches(kpWorld* world, kpBody* body) {
  int contactKey = body->headContactKey;
  while (contactKey != KP_NULL_INDEX) {
    kpContact* contact = world->contacts.data + (contactKey >> 1);
    contactKey = contact->edges[contactKey & 1].nextKey;
    // The flag sits on the contact's sim, which both bodies share, so clearing it from this body's
    // side covers the pair.
    kpGetContactSim(world, contact)->simFlags &= ~uint32_t(kp_simTransformsCached);
  }
}

}  // namespace

// ---- Lookup ----------------------------------------------------------------------------------

kpBody* kpGetBodyFullId(kpWorld* world, kpBodyId bodyId) { return world->bodies.data + (bodyId.index1 - 1); }

// index1 holds the array index plus one, which kpGetBodyFullId undoes, and the id carries the
// generation the slot has now.
kpBodyId kpMakeBodyId(kpWorld* world, int bodyIndex) {
  return {bodyIndex + 1, world->worldId, world->bodies.data[bodyIndex].generation};
}

// Valid only while setIndex and localIndex are current, because a remove-swap in the set can move
// the sim.
kpBodySim* kpGetBodySim(kpWorld* world, kpBody* body) {
  return SetOf(world, body->setIndex)->bodySims.data + body->localIndex;
}

// Only the awake set keeps states, indexed like its sims by localIndex, so any other body gives
// null and callers must check.
kpBodyState* kpGetBodyState(kpWorld* world, kpBody* body) {
  if (body->setIndex != kp_awakeSet) return nullptr;
  return SetOf(world, kp_awakeSet)->bodyStates.data + body->localIndex;
}

kpTransform kpGetBodyTransformQuick(kpWorld* world, kpBody* body) { return kpGetBodySim(world, body)->transform; }

// ---- The narrow phase's copy ----------------------------------------------------------------

namespace {

// Only the static and awake sets keep a narrow-phase copy; for any other set the sync functions
// below do nothing.
kpArray<kpCollideBody>* CollideBodiesOf(kpWorld* world, int setIndex) {
  if (setIndex == kp_staticSet) return &world->staticCollideBodies;
  if (setIndex == kp_awakeSet) return &world->awakeCollideBodies;
  return nullptr;
}

}  // namespace

void kpSyncCollideBodies(kpWorld* world, int setIndex, int localIndex) {
  kpArray<kpCollideBody>* collide = CollideBodiesOf(world, setIndex);
  if (collide == nullptr) return;
  const kpArray<kpBodySim>& sims = SetOf(world, setIndex)->bodySims;
  // Reserving to the sims' capacity rather than their count lets the copy grow once per growth of
  // the sims.
  if (sims.count > collide->capacity) kpArray_Reserve(*collide, sims.capacity);
  collide->count = sims.count;
  // The count always follows the sims. An index at or past the new count writes nothing, so a
  // removal can shrink the copy alone.
  if (localIndex < sims.count) kpWriteCollideBody(collide->data + localIndex, sims.data[localIndex]);
}

void kpSyncCollideBody(kpWorld* world, kpBody* body) { kpSyncCollideBodies(world, body->setIndex, body->localIndex); }

void kpRebuildCollideBodies(kpWorld* world) {
  for (int setIndex : {int(kp_staticSet), int(kp_awakeSet)}) {
    kpArray<kpCollideBody>* collide = CollideBodiesOf(world, setIndex);
    // Starting at 0 and syncing each index in turn rewrites every entry; an empty set leaves the
    // count at 0.
    collide->count = 0;
    const kpArray<kpBodySim>& sims = SetOf(world, setIndex)->bodySims;
    for (int i = 0; i < sims.count; ++i) kpSyncCollideBodies(world, setIndex, i);
  }
}

kpTransform kpGetBodyTransform(kpWorld* world, int bodyIndex) {
  return kpGetBodyTransformQuick(world, world->bodies.data + bodyIndex);
}

// ---- Islands, waking, flags --------------------------------------------------------------

void kpCreateIslandForBody(kpWorld* world, int setIndex, kpBody* body) {
  kpIsland* island = kpCreateIsland(world, setIndex);
  kpArray_Push(island->bodyIds, body->id);
  body->islandId = island->islandId;
  // islandIndex is the body's position in the island's bodyIds, which kpRemoveBodyFromIsland uses
  // to take it out.
  body->islandIndex = 0;
}

void kpRemoveBodyFromIsland(kpWorld* world, kpBody* body) {
  if (body->islandId == KP_NULL_INDEX) return;
  kpIsland* island = world->islands.data + body->islandId;
  int index = body->islandIndex;
  // When another id is swapped into the freed slot, that body's islandIndex follows it. For
  // example, removing index 1 from [7, 4, 9] leaves [7, 9], and body 9 gets index 1.
  if (kpArray_RemoveSwap(island->bodyIds, index)) {
    world->bodies.data[island->bodyIds.data[index]].islandIndex = index;
  }
  if (island->bodyIds.count == 0) kpDestroyIsland(world, body->islandId);
  body->islandId = KP_NULL_INDEX;
  body->islandIndex = KP_NULL_INDEX;
}

bool kpWakeBody(kpWorld* world, kpBody* body) {
  if (body->setIndex < kp_firstSleepingSet) return false;
  kpWakeSolverSet(world, body->setIndex);
  return true;
}

void kpSyncBodyFlags(kpWorld* world, kpBody* body) {
  // kp_isSpeedCapped ends up cleared on both copies, and the sim keeps its own kp_isFast and
  // kp_hadTimeOfImpact bits. For example, body flags kp_isBullet with sim flags kp_isSpeedCapped |
  // kp_hadTimeOfImpact give the sim kp_isBullet | kp_hadTimeOfImpact.
  uint32_t stepOwned = kp_isSpeedCapped | kp_hadTimeOfImpact;
  kpBodySim* sim = kpGetBodySim(world, body);
  sim->flags = (body->flags & ~stepOwned) | (sim->flags & (kp_isFast | kp_hadTimeOfImpact));
  kpBodyState* state = kpGetBodyState(world, body);
  if (state != nullptr) state->flags = body->flags & ~stepOwned;
}

void kpRefreshBodyContactIndices(kpWorld* world, kpBody* body) {
  int index = KP_NULL_INDEX;
  if (body->setIndex == kp_awakeSet) {
    index = body->localIndex;
  } else if (body->setIndex == kp_staticSet) {
    // Static bodies are coded as -(localIndex + 2), so static index 0 becomes -2 and never meets
    // an awake index; bodies of other sets get KP_NULL_INDEX.
    index = -(body->localIndex + 2);
  }
  int contactKey = body->headContactKey;
  while (contactKey != KP_NULL_INDEX) {
    int edge = contactKey & 1;
    kpContact* contact = world->contacts.data + (contactKey >> 1);
    contactKey = contact->edges[edge].nextKey;
    kpContactSim* sim = kpGetContactSim(world, contact);
    // Edge 0 is the contact's body A and edge 1 its body B.
    if (edge == 0) {
      sim->bodySimIndexA = index;
    } else {
      sim->bodySimIndexB = index;
    }
  }
}

bool kpShouldBodiesCollide(kpWorld* world, kpBody* bodyA, kpBody* bodyB) {
  if (bodyA->type != kpDynamicBody && bodyB->type != kpDynamicBody) return false;
  // Walk the shorter joint list (B's on a tie).
  int jointKey = bodyB->headJointKey;
  int otherBodyId = bodyA->id;
  if (bodyA->jointCount < bodyB->jointCount) {
    jointKey = bodyA->headJointKey;
    otherBodyId = bodyB->id;
  }
  while (jointKey != KP_NULL_INDEX) {
    int edge = jointKey & 1;
    const kpJoint* joint = JointOfKey(world, jointKey);
    // The joint's other edge holds its other body; one joint between the pair with
    // collideConnected off is enough to stop collision.
    if (!joint->collideConnected && joint->edges[1 - edge].bodyId == otherBodyId) return false;
    jointKey = joint->edges[edge].nextKey;
  }
  return true;
}

// ---- Mass ----------------------------------------------------------------------------------

void kpUpdateBodyMassData(kpWorld* world, kpBody* body) {
  kpBodySim* sim = kpGetBodySim(world, body);
  // Everything is reset first, so a body without massive shapes ends with zero mass, inverse mass
  // and inertia.
  body->mass = 0.0f;
  body->inertia = 0.0f;
  if ((body->flags & kp_dirtyMass) != 0) {
    body->flags &= ~uint32_t(kp_dirtyMass);
    kpSyncBodyFlags(world, body);
  }
  sim->invMass = 0.0f;
  sim->invInertia = 0.0f;
  sim->localCenter = kpVec2_zero;
  sim->minExtent = kpHuge();
  sim->maxExtent = 0.0f;

  if (body->type != kpDynamicBody) {
    // Non-dynamic bodies centre on the body origin. Only kinematic ones get extents, taken about
    // that origin, while static ones keep kpHuge() and 0.
    sim->center = sim->transform.p;
    sim->center0 = sim->transform.p;
    if (body->type == kpKinematicBody) ComputeExtents(world, body, sim, kpVec2_zero);
    kpSyncCollideBody(world, body);
    return;
  }

  int shapeCount = body->shapeCount;
  kpMassData* masses =
      static_cast<kpMassData*>(kpStackAlloc(&world->stack, shapeCount * int(sizeof(kpMassData)), "mass data"));
  kpVec2 localCenter = kpVec2_zero;
  int index = 0;
  for (int shapeId = body->headShapeId; shapeId != KP_NULL_INDEX; shapeId = world->shapes.data[shapeId].nextShapeId) {
    const kpShape* shape = world->shapes.data + shapeId;
    if (shape->density == 0.0f) {
      // A zero-density shape gets a zero record, adding neither mass nor inertia while keeping the
      // entries in step with the shapes.
      masses[index++] = kpMassData{};
      continue;
    }
    kpMassData massData = kpComputeShapeMass(shape);
    body->mass += massData.mass;
    localCenter = {massData.mass * massData.center.x + localCenter.x,
                   massData.mass * massData.center.y + localCenter.y};
    masses[index++] = massData;
  }

  if (body->mass > 0.0f) {
    sim->invMass = 1.0f / body->mass;
    // Dividing the mass-weighted sum by the mass gives the centre; with no mass it stays at the
    // origin.
    localCenter = {sim->invMass * localCenter.x, sim->invMass * localCenter.y};
  }

  for (int i = 0; i < index; ++i) {
    const kpMassData& massData = masses[i];
    if (massData.mass == 0.0f) continue;
    float dx = localCenter.x - massData.center.x;
    float dy = localCenter.y - massData.center.y;
    // Parallel-axis rule: each shape's own rotational inertia plus its mass times its squared
    // distance to the body centre. Two unit masses at x = 0 and x = 2 with no own inertia give
    // centre x = 1 and inertia 2.
    body->inertia = (dx * dx + dy * dy) * massData.mass + massData.rotationalInertia + body->inertia;
  }
  kpStackFree(&world->stack, masses);

  // A body locked against rotation, or one without inertia, gets zero inertia and zero inverse
  // inertia.
  if (body->inertia > 0.0f && (body->flags & kp_lockAngularZ) == 0) {
    sim->invInertia = 1.0f / body->inertia;
  } else {
    body->inertia = 0.0f;
    sim->invInertia = 0.0f;
  }

  // localCenter is stored before MoveCenter, which reads it. Contact caches are cleared because
  // mass and centre changed, and the collide copy is written last, after every sim field.
  sim->localCenter = localCenter;
  MoveCenter(world, body, sim);
  ComputeExtents(world, body, sim, localCenter);
  ClearContactCaches(world, body);
  kpSyncCollideBody(world, body);
}

void kpApplyBodyMassData(kpWorld* world, kpBody* body, kpMassData massData) {
  kpBodySim* sim = kpGetBodySim(world, body);

  // The given inertia is used as it stands, with no parallel-axis shift; localCenter is stored
  // before MoveCenter reads it.
  body->mass = massData.mass;
  body->inertia = massData.rotationalInertia;
  sim->localCenter = massData.center;
  MoveCenter(world, body, sim);
  sim->invMass = massData.mass > 0.0f ? 1.0f / massData.mass : 0.0f;
  sim->invInertia = massData.rotationalInertia > 0.0f ? 1.0f / massData.rotationalInertia : 0.0f;
  ComputeExtents(world, body, sim, sim->localCenter);
  ClearContactCaches(world, body);
  // The rotation lock is applied after the inverse inertia is computed, overriding it.
  if ((body->flags & kp_lockAngularZ) != 0) {
    body->inertia = 0.0f;
    sim->invInertia = 0.0f;
  }
  if ((body->flags & kp_dirtyMass) != 0) {
    body->flags &= ~uint32_t(kp_dirtyMass);
    kpSyncBodyFlags(world, body);
  }
  kpSyncCollideBody(world, body);
}

// ---- Creation and destruction ----------------------------------------------------------

kpBodyId kpCreateBodyInternal(kpWorld* world, const kpBodyDef* def) {
  int setId;
  // Disabled wins over type, and static wins over the sleep settings; a body that starts asleep
  // gets a solver set of its own.
  if (!def->isEnabled) {
    setId = kp_disabledSet;
  } else if (def->type == kpStaticBody) {
    setId = kp_staticSet;
  } else if (def->isAwake || !def->enableSleep) {
    setId = kp_awakeSet;
  } else {
    setId = kpCreateSolverSet(world)->setIndex;
  }

  int bodyId = kpAllocId(&world->bodyIdPool);
  kpSolverSet* set = SetOf(world, setId);

  uint32_t flags = 0;
  if (def->motionLocks.linearX) flags |= kp_lockLinearX;
  if (def->motionLocks.linearY) flags |= kp_lockLinearY;
  if (def->motionLocks.angularZ) flags |= kp_lockAngularZ;
  if (def->isBullet) flags |= kp_isBullet;
  if (def->allowFastRotation) flags |= kp_allowFastRotation;
  if (def->enableSleep) flags |= kp_enableSleepFlag;
  if (def->enableContactRecycling) flags |= kp_enableContactRecycling;
  if (def->type == kpDynamicBody) flags |= kp_isDynamicFlag;

  // The sim is zero-filled first, and the centre starts at the body origin since the body has no
  // shapes or mass yet.
  kpBodySim* sim = kpArray_AddZeroed(set->bodySims);
  sim->transform = {def->position, def->rotation};
  sim->center = def->position;
  sim->rotation0 = def->rotation;
  sim->center0 = def->position;
  sim->minExtent = kpHuge();
  sim->maxExtent = 0.0f;
  sim->linearDamping = def->linearDamping;
  sim->angularDamping = def->angularDamping;
  sim->gravityScale = def->gravityScale;
  sim->bodyId = bodyId;
  sim->flags = flags;

  // Only an awake body gets a state, so a body created asleep or disabled does not keep the
  // definition's velocities.
  if (setId == kp_awakeSet) {
    kpBodyState* state = kpArray_AddZeroed(set->bodyStates);
    state->linearVelocity = def->linearVelocity;
    state->angularVelocity = def->angularVelocity;
    state->flags = flags;
    state->deltaRotation = {1.0f, 0.0f};
  }

  // A pool id equal to the array's count needs a new zeroed slot. A lower id reuses a freed slot,
  // whose generation is then bumped past its earlier body's.
  if (bodyId == world->bodies.count) kpArray_AddZeroed(world->bodies);
  kpBody* body = world->bodies.data + bodyId;
  memset(body->name, 0, sizeof(body->name));
  if (def->name != nullptr) {
    // At most 10 characters are copied into the zero-filled name.
    for (int i = 0; i < 10 && def->name[i] != 0; ++i) body->name[i] = def->name[i];
  }
  body->userData = def->userData;
  body->setIndex = setId;
  body->localIndex = set->bodySims.count - 1;
  // setIndex and localIndex must be set before this sync, which reads them.
  kpSyncCollideBody(world, body);
  body->headContactKey = KP_NULL_INDEX;
  body->contactCount = 0;
  body->headShapeId = KP_NULL_INDEX;
  body->shapeCount = 0;
  body->headChainId = KP_NULL_INDEX;
  body->headJointKey = KP_NULL_INDEX;
  body->jointCount = 0;
  body->islandId = KP_NULL_INDEX;
  body->islandIndex = KP_NULL_INDEX;
  body->mass = 0.0f;
  body->inertia = 0.0f;
  body->sleepThreshold = def->sleepThreshold;
  body->sleepTime = 0.0f;
  body->safetyFactor = def->safetyFactor;
  body->bodyMoveIndex = KP_NULL_INDEX;
  body->id = bodyId;
  body->flags = flags;
  body->type = def->type;
  body->generation += 1;

  if (setId > kp_disabledSet) kpCreateIslandForBody(world, setId, body);

  // Same form as kpMakeBodyId: index plus one, world id and the new generation.
  return {bodyId + 1, world->worldId, body->generation};
}

void kpDestroyBodyInternal(kpWorld* world, kpBody* body) {
  // Joints go first, then contacts, shapes and chains, each list read one link ahead of the
  // element being freed.
  int jointKey = body->headJointKey;
  while (jointKey != KP_NULL_INDEX) {
    kpJoint* joint = JointOfKey(world, jointKey);
    jointKey = kpNextJointKey(joint, jointKey);
    kpDestroyJointInternal(world, joint);
  }

  DestroyBodyContacts(world, body);

  for (int shapeId = body->headShapeId; shapeId != KP_NULL_INDEX;) {
    kpShape* shape = world->shapes.data + shapeId;
    shapeId = shape->nextShapeId;
    // Each shape loses its sensor, broad-phase proxy and id; each chain below loses its data and
    // id.
    if (shape->sensorIndex != KP_NULL_INDEX) kpDestroySensor(world, shape);
    kpDestroyShapeProxy(shape, &world->broadPhase);
    kpFreeId(&world->shapeIdPool, shape->id);
    shape->id = KP_NULL_INDEX;
  }

  for (int chainId = body->headChainId; chainId != KP_NULL_INDEX;) {
    kpChainShape* chain = world->chainShapes.data + chainId;
    chainId = chain->nextChainId;
    kpFreeChainData(chain);
    kpFreeId(&world->chainIdPool, chain->id);
    chain->id = KP_NULL_INDEX;
  }

  // Destroying a touching contact may have woken the body's own set, so its
  // set and index are read only now.
  kpRemoveBodyFromIsland(world, body);

  int setIndex = body->setIndex;
  kpSolverSet* set = SetOf(world, setIndex);
  // The sim of the set's last body may be moved into the freed slot, and that body's contact sims
  // still hold its old index, so they are recoded.
  kpBody* moved = kpRemoveBodySim(world, set->bodySims, body->localIndex);
  if (moved != nullptr) kpRefreshBodyContactIndices(world, moved);
  // Syncing at the old index copies the moved sim into the collide copy; if the removed sim was
  // last, only the count shrinks.
  kpSyncCollideBodies(world, setIndex, body->localIndex);
  if (setIndex == kp_awakeSet) {
    // The state is removed the same way, so states and sims keep one order.
    kpArray_RemoveSwap(set->bodyStates, body->localIndex);
  } else if (setIndex >= kp_firstSleepingSet && set->bodySims.count == 0) {
    kpDestroySolverSet(world, setIndex);
  }

  kpFreeId(&world->bodyIdPool, body->id);
  body->setIndex = KP_NULL_INDEX;
  body->localIndex = KP_NULL_INDEX;
  body->id = KP_NULL_INDEX;
}

// ---- Type and enabling --------------------------------------------------------------------

void kpApplyBodyType(kpWorld* world, kpBody* body, kpBodyType type) {
  int oldType = body->type;
  if (oldType == type) return;

  // kpDisableBodyInternal already dropped a disabled body's contacts, proxies and joint links, so
  // only its type, flags and mass change.
  if (body->setIndex == kp_disabledSet) {
    body->type = type;
    SetDynamicFlag(body);
    kpSyncBodyFlags(world, body);
    kpUpdateBodyMassData(world, body);
    return;
  }

  // Every contact goes, since the body's proxies are recreated below with the new type.
  DestroyBodyContacts(world, body);
  kpWakeBody(world, body);

  for (int jointKey = body->headJointKey; jointKey != KP_NULL_INDEX;) {
    kpJoint* joint = JointOfKey(world, jointKey);
    jointKey = kpNextJointKey(joint, jointKey);
    if (joint->setIndex == kp_disabledSet) continue;
    // Both bodies of each enabled joint are woken, then the joint is unlinked and parked in the
    // static set while the body moves.
    kpWakeBody(world, world->bodies.data + joint->edges[0].bodyId);
    kpWakeBody(world, world->bodies.data + joint->edges[1].bodyId);
    kpUnlinkJoint(world, joint);
    kpTransferJoint(world, SetOf(world, kp_staticSet), SetOf(world, joint->setIndex), joint);
  }

  body->type = type;
  SetDynamicFlag(body);

  if (type == kpStaticBody) {
    // Becoming static leaves the island, and leaving static gets a fresh island in the awake set;
    // a change between kinematic and dynamic keeps the island.
    kpTransferBody(world, SetOf(world, kp_staticSet), SetOf(world, body->setIndex), body);
    if (oldType != kpStaticBody) kpRemoveBodyFromIsland(world, body);
  } else {
    kpTransferBody(world, SetOf(world, kp_awakeSet), SetOf(world, body->setIndex), body);
    if (oldType == kpStaticBody) kpCreateIslandForBody(world, kp_awakeSet, body);
  }

  for (int jointKey = body->headJointKey; jointKey != KP_NULL_INDEX;) {
    kpJoint* joint = JointOfKey(world, jointKey);
    jointKey = kpNextJointKey(joint, jointKey);
    if (joint->setIndex == kp_disabledSet) continue;
    const kpBody* bodyA = world->bodies.data + joint->edges[0].bodyId;
    const kpBody* bodyB = world->bodies.data + joint->edges[1].bodyId;
    // A joint with a dynamic body returns to the awake set; one between two non-dynamic bodies
    // stays in the static set.
    if (bodyA->type == kpDynamicBody || bodyB->type == kpDynamicBody) {
      kpTransferJoint(world, SetOf(world, kp_awakeSet), SetOf(world, kp_staticSet), joint);
    }
  }

  kpTransform transform = kpGetBodyTransformQuick(world, body);
  for (int shapeId = body->headShapeId; shapeId != KP_NULL_INDEX;) {
    kpShape* shape = world->shapes.data + shapeId;
    shapeId = shape->nextShapeId;
    kpDestroyShapeProxy(shape, &world->broadPhase);
    // Each proxy is recreated with the new type at the body's current transform.
    kpCreateShapeProxy(world, shape, type, transform, true);
  }

  for (int jointKey = body->headJointKey; jointKey != KP_NULL_INDEX;) {
    int edge = jointKey & 1;
    kpJoint* joint = JointOfKey(world, jointKey);
    jointKey = kpNextJointKey(joint, jointKey);
    const kpBody* other = world->bodies.data + joint->edges[1 - edge].bodyId;
    if (other->setIndex == kp_disabledSet) continue;
    // A joint is linked again only if its other body is enabled and one of the two is dynamic.
    if (type != kpDynamicBody && other->type != kpDynamicBody) continue;
    kpLinkJoint(world, joint);
  }

  kpSyncBodyFlags(world, body);
  // The mass is recomputed last, once the body sits in its final set with its new type.
  kpUpdateBodyMassData(world, body);
}

void kpDisableBodyInternal(kpWorld* world, kpBody* body) {
  if (body->setIndex == kp_disabledSet) return;

  // Contacts and proxies are dropped while the shapes stay; enabled joints are unlinked and moved
  // to the disabled set.
  DestroyBodyContacts(world, body);

  for (int jointKey = body->headJointKey; jointKey != KP_NULL_INDEX;) {
    kpJoint* joint = JointOfKey(world, jointKey);
    jointKey = kpNextJointKey(joint, jointKey);
    if (joint->setIndex == kp_disabledSet) continue;
    kpUnlinkJoint(world, joint);
    kpTransferJoint(world, SetOf(world, kp_disabledSet), SetOf(world, joint->setIndex), joint);
  }

  for (int shapeId = body->headShapeId; shapeId != KP_NULL_INDEX; shapeId = world->shapes.data[shapeId].nextShapeId) {
    kpDestroyShapeProxy(world->shapes.data + shapeId, &world->broadPhase);
  }

  // The island goes before the transfer, and the body has none while disabled.
  kpRemoveBodyFromIsland(world, body);
  kpTransferBody(world, SetOf(world, kp_disabledSet), SetOf(world, body->setIndex), body);
}

void kpEnableBodyInternal(kpWorld* world, kpBody* body) {
  if (body->setIndex != kp_disabledSet) return;

  // A body that was asleep when disabled comes back awake.
  int setId = body->type == kpStaticBody ? kp_staticSet : kp_awakeSet;
  kpTransferBody(world, SetOf(world, setId), SetOf(world, kp_disabledSet), body);

  kpTransform transform = kpGetBodyTransformQuick(world, body);
  for (int shapeId = body->headShapeId; shapeId != KP_NULL_INDEX; shapeId = world->shapes.data[shapeId].nextShapeId) {
    kpCreateShapeProxy(world, world->shapes.data + shapeId, body->type, transform, true);
  }

  // Non-static bodies get a fresh island; their joints are placed below.
  if (setId != kp_staticSet) kpCreateIslandForBody(world, kp_awakeSet, body);

  for (int jointKey = body->headJointKey; jointKey != KP_NULL_INDEX;) {
    kpJoint* joint = JointOfKey(world, jointKey);
    jointKey = kpNextJointKey(joint, jointKey);
    const kpBody* bodyA = world->bodies.data + joint->edges[0].bodyId;
    const kpBody* bodyB = world->bodies.data + joint->edges[1].bodyId;
    // A joint stays disabled while its other body is still disabled.
    if (bodyA->setIndex == kp_disabledSet || bodyB->setIndex == kp_disabledSet) continue;

    kpSolverSet* disabledSet = SetOf(world, kp_disabledSet);
    // A joint with no dynamic body goes to the static set unlinked. Otherwise it joins A's set, or
    // B's when A is static, and is linked unless that set is static. For example, static A and
    // awake dynamic B put it in the awake set, linked.
    if (bodyA->type != kpDynamicBody && bodyB->type != kpDynamicBody) {
      kpTransferJoint(world, SetOf(world, kp_staticSet), disabledSet, joint);
    } else if (bodyA->setIndex != kp_staticSet) {
      kpTransferJoint(world, SetOf(world, bodyA->setIndex), disabledSet, joint);
      kpLinkJoint(world, joint);
    } else {
      int targetSet = bodyB->setIndex;
      kpTransferJoint(world, SetOf(world, targetSet), disabledSet, joint);
      if (targetSet != kp_staticSet) kpLinkJoint(world, joint);
    }
  }
}
