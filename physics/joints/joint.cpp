/*
 * Keeps two records for each joint: a kpJoint in the world's joints array, indexed by id, and a
 * kpJointSim in either a graph colour or a solver set's array. Creating a joint links one edge
 * into each body's joint list and chooses the record's set from the bodies' sets, waking or
 * merging sleeping sets when needed. It then fills the solver record and links the joint into
 * islands; destroying a joint undoes these steps in reverse. The public accessors turn a handle
 * into the record (index1 is one-based), and the force and separation queries dispatch on the
 * stored kind.
 */
#include "physics/joints/joint.h"

#include <cfloat>
#include <cstring>

#include "physics/world/body.h"
#include "physics/world/constraint_graph.h"
#include "physics/world/contact.h"
#include "physics/world/island.h"
#include "physics/joints/joint_solver.h"
#include "physics/world/shape.h"
#include "physics/world/solver_set.h"
#include "physics/world/world.h"

namespace {

// Pushes a joint edge at the head of its body's joint list.
void LinkEdge(kpWorld* world, kpJoint* joint, int edgeIndex, kpBody* body) {
  // The key packs the joint id and the edge: joint 5, edge 1 gives key 11, and 11 >> 1 = 5, 11 & 1
  // = 1.
  int key = (joint->jointId << 1) | edgeIndex;
  kpJointEdge& edge = joint->edges[edgeIndex];
  edge.bodyId = body->id;
  edge.prevKey = KP_NULL_INDEX;
  // The new edge becomes the head of the list. The old head, if there is one, gets its prevKey
  // pointed back at this key.
  edge.nextKey = body->headJointKey;
  if (body->headJointKey != KP_NULL_INDEX) {
    kpJoint* head = world->joints.data + (body->headJointKey >> 1);
    head->edges[body->headJointKey & 1].prevKey = key;
  }
  body->headJointKey = key;
  body->jointCount += 1;
}

// Removes the edge from the middle or the head of the list. The edge keeps its own bodyId, which
// kpDestroyJointInternal reads after both edges are unlinked.
void UnlinkEdge(kpWorld* world, kpJoint* joint, int edgeIndex) {
  const kpJointEdge& edge = joint->edges[edgeIndex];
  kpBody* body = world->bodies.data + edge.bodyId;
  if (edge.prevKey != KP_NULL_INDEX) {
    world->joints.data[edge.prevKey >> 1].edges[edge.prevKey & 1].nextKey = edge.nextKey;
  }
  if (edge.nextKey != KP_NULL_INDEX) {
    world->joints.data[edge.nextKey >> 1].edges[edge.nextKey & 1].prevKey = edge.prevKey;
  }
  int key = (joint->jointId << 1) | edgeIndex;
  if (body->headJointKey == key) body->headJointKey = edge.nextKey;
  body->jointCount -= 1;
}

// Destroys the contacts between two bodies, walking the shorter contact list.
void DestroyContactsBetween(kpWorld* world, kpBody* bodyA, kpBody* bodyB) {
  // When the counts are equal, body B's list is walked. Contact keys use the same id * 2 + edge
  // encoding as joint keys.
  kpBody* walked = bodyA->contactCount < bodyB->contactCount ? bodyA : bodyB;
  int otherId = walked == bodyA ? bodyB->id : bodyA->id;
  int contactKey = walked->headContactKey;
  while (contactKey != KP_NULL_INDEX) {
    int edge = contactKey & 1;
    kpContact* contact = world->contacts.data + (contactKey >> 1);
    // The next key is read before the contact can be destroyed, so the walk does not read a freed
    // record.
    contactKey = contact->edges[edge].nextKey;
    if (contact->edges[1 - edge].bodyId == otherId) kpDestroyContact(world, contact);
  }
}

kpWorld* WorldOfJoint(kpJointId jointId) { return kpGetWorld(jointId.world0); }

// Marks every shape of the body that has a proxy as moved, so the broad
// phase pairs it again in the next step.
void MarkBodyShapesMoved(kpWorld* world, const kpBody* body) {
  int shapeId = body->headShapeId;
  while (shapeId != KP_NULL_INDEX) {
    const kpShape* shape = world->shapes.data + shapeId;
    // Shapes without a proxy are not in the broad phase and are skipped. The tree is chosen by the
    // proxy's type.
    if (shape->proxyKey != KP_NULL_INDEX) {
      kpDynamicTree_MarkProxyMovedSerial(world->broadPhase.trees + kpProxyType(shape->proxyKey),
                                         kpProxyId(shape->proxyKey));
    }
    shapeId = shape->nextShapeId;
  }
}

// Anchor B minus anchor A in world, from the bodies' current transforms.
kpVec2 CurrentAnchorOffset(kpWorld* world, const kpJointSim* sim, kpTransform* transformA) {
  kpTransform xfA = kpGetBodyTransform(world, sim->bodyIdA);
  kpTransform xfB = kpGetBodyTransform(world, sim->bodyIdB);
  kpVec2 rA = kpRotateVector(xfA.q, sim->localFrameA.p);
  kpVec2 rB = kpRotateVector(xfB.q, sim->localFrameB.p);
  *transformA = xfA;
  // The offset includes both body origins, so it is the full world vector from anchor A to anchor
  // B. Body A's transform is written back so the caller can rotate its own axis.
  return {((xfB.p.x - xfA.p.x) + rB.x) - rA.x, ((xfB.p.y - xfA.p.y) + rB.y) - rA.y};
}

// Separation of a slider: across the axis, and beyond the limits when on.
float SliderSeparation(kpVec2 d, kpTransform xfA, const kpJointSim* sim, bool enableLimit, float lower, float upper) {
  kpVec2 axis = kpRotateVector(xfA.q, kpJointXAxis(sim->localFrameA.q));
  // perp is the cross product of the slider axis with the offset, which is the drift across the
  // axis.
  float perp = axis.x * d.y - axis.y * d.x;
  if (!enableLimit) return kpSqrt(perp * perp);
  float t = axis.x * d.x + axis.y * d.y;
  float e = 0.0f;
  if (t > upper) {
    e = t - upper;
  } else if (lower > t) {
    e = lower - t;
  }
  // Example: axis (1, 0), d = (3, 0.4), the limit on and upper = 2 give e = 1 and a result of
  // sqrt(1.16), about 1.08.
  return kpSqrt(e * e + perp * perp);
}

}  // namespace

// Turns the one-based handle index into the record. Neither the generation nor the range is
// checked here.
kpJoint* kpGetJointFullId(kpWorld* world, kpJointId jointId) { return world->joints.data + (jointId.index1 - 1); }

kpJointSim* kpGetJointSim(kpWorld* world, kpJoint* joint) {
  if (joint->setIndex == kp_awakeSet) {
    return world->constraintGraph.colors[joint->colorIndex].jointSims.data + joint->localIndex;
  }
  return world->solverSets.data[joint->setIndex].jointSims.data + joint->localIndex;
}

kpJointPair kpCreateJoint(kpWorld* world, const kpJointDef* def, kpJointType type) {
  int bodyIdA = def->bodyIdA.index1 - 1;
  int bodyIdB = def->bodyIdB.index1 - 1;
  kpBody* bodyA = world->bodies.data + bodyIdA;
  kpBody* bodyB = world->bodies.data + bodyIdB;

  // With collision between the joined bodies off, any contacts already between them are removed
  // first.
  if (!def->collideConnected) DestroyContactsBetween(world, bodyA, bodyB);

  int jointId = kpAllocId(&world->jointIdPool);
  // An id equal to the count means the pool handed out a new slot, so the array grows by one
  // zeroed joint. A reused slot keeps its old generation, which is then incremented, so stale
  // handles no longer match.
  if (jointId == world->joints.count) kpArray_AddZeroed(world->joints);
  kpJoint* joint = world->joints.data + jointId;
  joint->userData = def->userData;
  joint->setIndex = KP_NULL_INDEX;
  joint->colorIndex = KP_NULL_INDEX;
  joint->localIndex = KP_NULL_INDEX;
  joint->jointId = jointId;
  joint->islandId = KP_NULL_INDEX;
  joint->islandIndex = KP_NULL_INDEX;
  joint->drawScale = def->drawScale;
  joint->type = type;
  joint->generation += 1;
  joint->collideConnected = def->collideConnected;
  LinkEdge(world, joint, 0, bodyA);
  LinkEdge(world, joint, 1, bodyB);

  kpJointSim* jointSim;
  // A disabled body puts the joint in the disabled set, whatever the other body is.
  if (bodyA->setIndex == kp_disabledSet || bodyB->setIndex == kp_disabledSet) {
    kpSolverSet* set = world->solverSets.data + kp_disabledSet;
    joint->setIndex = kp_disabledSet;
    joint->localIndex = set->jointSims.count;
    jointSim = kpArray_AddZeroed(set->jointSims);
  } else if (bodyA->type == kpDynamicBody || bodyB->type == kpDynamicBody) {
    // maxSet is the higher set index. The check against kp_firstSleepingSet tests whether it names
    // a sleeping set that must wake before the joint joins the awake graph.
    int maxSet = kpMaxInt(bodyA->setIndex, bodyB->setIndex);
    if (bodyA->setIndex == kp_awakeSet || bodyB->setIndex == kp_awakeSet) {
      if (maxSet >= kp_firstSleepingSet) kpWakeSolverSet(world, maxSet);
      joint->setIndex = kp_awakeSet;
      jointSim = kpCreateJointInGraph(world, joint);
    } else {
      kpSolverSet* set = world->solverSets.data + maxSet;
      joint->setIndex = maxSet;
      joint->localIndex = set->jointSims.count;
      // The merge fixes each moved record's owner through its jointId, so
      // the new record must name its joint before the merge, or the merge
      // would rewrite joint 0's place instead of this one's.
      kpArray_AddZeroed(set->jointSims)->jointId = jointId;
      // A joint between two different sleeping sets joins them into one, so the constraint sleeps
      // and wakes as a unit.
      if (bodyA->setIndex != bodyB->setIndex && bodyA->setIndex >= kp_firstSleepingSet &&
          bodyB->setIndex >= kp_firstSleepingSet) {
        kpMergeSolverSets(world, bodyA->setIndex, bodyB->setIndex);
      }
      // The merge can move the record, so it is found again through the joint's set index and
      // local index.
      jointSim = world->solverSets.data[joint->setIndex].jointSims.data + joint->localIndex;
    }
  } else {
    // Only reached when neither body is dynamic. Such joints go to the static set.
    kpSolverSet* set = world->solverSets.data + kp_staticSet;
    joint->setIndex = kp_staticSet;
    joint->localIndex = set->jointSims.count;
    jointSim = kpArray_AddZeroed(set->jointSims);
  }

  jointSim->jointId = jointId;
  jointSim->bodyIdA = bodyIdA;
  jointSim->bodyIdB = bodyIdB;
  jointSim->type = type;
  jointSim->localFrameA = def->localFrameA;
  jointSim->localFrameB = def->localFrameB;
  jointSim->constraintHertz = def->constraintHertz;
  jointSim->constraintDampingRatio = def->constraintDampingRatio;
  jointSim->constraintSoftness = {0.0f, 1.0f, 0.0f};
  jointSim->forceThreshold = def->forceThreshold;
  jointSim->torqueThreshold = def->torqueThreshold;

  if (joint->setIndex > kp_disabledSet) kpLinkJoint(world, joint);

  // Linking may wake sets, which moves solver records: look the record up again.
  return {joint, kpGetJointSim(world, joint)};
}

void kpDestroyJointInternal(kpWorld* world, kpJoint* joint) {
  UnlinkEdge(world, joint, 0);
  UnlinkEdge(world, joint, 1);

  // Only joints that were linked into an island are unlinked from it.
  if (joint->islandId != KP_NULL_INDEX) kpUnlinkJoint(world, joint);

  int bodyIdA = joint->edges[0].bodyId;
  int bodyIdB = joint->edges[1].bodyId;
  if (joint->setIndex == kp_awakeSet) {
    kpRemoveJointFromGraph(world, bodyIdA, bodyIdB, joint->colorIndex, joint->localIndex);
  } else {
    kpSolverSet* set = world->solverSets.data + joint->setIndex;
    int localIndex = joint->localIndex;
    // A true result means the last record was moved into the hole, so the moved record's owner is
    // found by its jointId and given the new localIndex.
    if (kpArray_RemoveSwap(set->jointSims, localIndex)) {
      world->joints.data[set->jointSims.data[localIndex].jointId].localIndex = localIndex;
    }
  }

  int jointId = joint->jointId;
  joint->localIndex = KP_NULL_INDEX;
  joint->setIndex = KP_NULL_INDEX;
  joint->colorIndex = KP_NULL_INDEX;
  // The slot is marked free but keeps its generation, which the next kpCreateJoint increments.
  joint->jointId = KP_NULL_INDEX;
  kpFreeId(&world->jointIdPool, jointId);

  // The body ids come from the edges, which are unlinked but still hold them.
  kpWakeBody(world, world->bodies.data + bodyIdA);
  kpWakeBody(world, world->bodies.data + bodyIdB);
}

// ---- Lookup and validation ----------------------------------------------------------------

kpJointId kpMakeJointId(kpWorld* world, int jointId) {
  // The handle's index is one-based, so slot 0 becomes index1 = 1.
  return {jointId + 1, world->worldId, world->joints.data[jointId].generation};
}

kpJointSim* kpGetJointSimCheckType(kpJointId jointId, kpJointType) {
  kpWorld* world = WorldOfJoint(jointId);
  // Solver records move during a step, so kind operations get null while the world is locked.
  if (world->locked) return nullptr;
  return kpGetJointSim(world, kpGetJointFullId(world, jointId));
}

bool kpIsValidJointDef(const kpJointDef* def) {
  return kpIsValidTransform(def->localFrameA) && kpIsValidTransform(def->localFrameB) &&
         kpIsValidFloat(def->forceThreshold) && def->forceThreshold >= 0.0f && kpIsValidFloat(def->torqueThreshold) &&
         def->torqueThreshold >= 0.0f && kpIsValidFloat(def->constraintHertz) && def->constraintHertz >= 0.0f &&
         kpIsValidFloat(def->constraintDampingRatio) && def->constraintDampingRatio >= 0.0f &&
         kpIsValidFloat(def->drawScale);
}

// ---- Definitions ----------------------------------------------------------------------------

kpJointDef kpDefaultJointDef() {
  // Zeroing first leaves userData null and collideConnected false. Both thresholds start at
  // FLT_MAX.
  kpJointDef def;
  memset(static_cast<void*>(&def), 0, sizeof(def));
  def.localFrameA = kpTransform_identity;
  def.localFrameB = kpTransform_identity;
  def.forceThreshold = FLT_MAX;
  def.torqueThreshold = FLT_MAX;
  def.constraintHertz = 60.0f;
  def.constraintDampingRatio = 2.0f;
  def.drawScale = kpGetLengthUnitsPerMeter();
  return def;
}

kpFilterJointDef kpDefaultFilterJointDef() {
  kpFilterJointDef def;
  memset(static_cast<void*>(&def), 0, sizeof(def));
  def.base = kpDefaultJointDef();
  // A filter joint adds nothing to the common head except the definition marker.
  def.internalValue = kpDefinitionMarker;
  return def;
}

// ---- Any joint ---------------------------------------------------------------------------------

kpJointType kpJoint_GetType(kpJointId jointId) {
  kpWorld* world = WorldOfJoint(jointId);
  return kpJointType(kpGetJointFullId(world, jointId)->type);
}

kpBodyId kpJoint_GetBodyA(kpJointId jointId) {
  kpWorld* world = WorldOfJoint(jointId);
  return kpMakeBodyId(world, kpGetJointFullId(world, jointId)->edges[0].bodyId);
}

kpBodyId kpJoint_GetBodyB(kpJointId jointId) {
  kpWorld* world = WorldOfJoint(jointId);
  return kpMakeBodyId(world, kpGetJointFullId(world, jointId)->edges[1].bodyId);
}

kpWorldId kpJoint_GetWorld(kpJointId jointId) {
  kpWorld* world = WorldOfJoint(jointId);
  // World handles are one-based, like joint handles, and carry the world's generation.
  return {uint16_t(jointId.world0 + 1), world->generation};
}

kpTransform kpJoint_GetLocalFrameA(kpJointId jointId) {
  kpWorld* world = WorldOfJoint(jointId);
  return kpGetJointSim(world, kpGetJointFullId(world, jointId))->localFrameA;
}

kpTransform kpJoint_GetLocalFrameB(kpJointId jointId) {
  kpWorld* world = WorldOfJoint(jointId);
  return kpGetJointSim(world, kpGetJointFullId(world, jointId))->localFrameB;
}

void kpApplyJointCollideConnected(kpWorld* world, kpJoint* joint, bool shouldCollide) {
  // Nothing changes when the flag already has the requested value.
  if (joint->collideConnected == shouldCollide) return;
  joint->collideConnected = shouldCollide;
  kpBody* bodyA = world->bodies.data + joint->edges[0].bodyId;
  kpBody* bodyB = world->bodies.data + joint->edges[1].bodyId;
  if (!shouldCollide) {
    DestroyContactsBetween(world, bodyA, bodyB);
    return;
  }
  // Mark the body with fewer shapes where both are dynamic.
  bool dynamicA = bodyA->type == kpDynamicBody;
  bool dynamicB = bodyB->type == kpDynamicBody;
  // Example: A dynamic with 3 shapes and B dynamic with 5 marks A. When the counts are equal, B is
  // marked, and when neither body is dynamic nothing is marked.
  if (dynamicA && (!dynamicB || bodyB->shapeCount > bodyA->shapeCount)) {
    MarkBodyShapesMoved(world, bodyA);
  } else if (dynamicB) {
    MarkBodyShapesMoved(world, bodyB);
  }
}

bool kpJoint_GetCollideConnected(kpJointId jointId) {
  kpWorld* world = WorldOfJoint(jointId);
  return kpGetJointFullId(world, jointId)->collideConnected;
}

void kpJoint_SetUserData(kpJointId jointId, void* userData) {
  kpWorld* world = WorldOfJoint(jointId);
  kpGetJointFullId(world, jointId)->userData = userData;
}

void* kpJoint_GetUserData(kpJointId jointId) {
  kpWorld* world = WorldOfJoint(jointId);
  return kpGetJointFullId(world, jointId)->userData;
}

kpVec2 kpJoint_GetConstraintForce(kpJointId jointId) {
  kpWorld* world = WorldOfJoint(jointId);
  kpJointSim* sim = kpGetJointSim(world, kpGetJointFullId(world, jointId));
  switch (sim->type) {
    case kp_distanceJoint:
      return kpGetDistanceJointForce(world, sim);
    case kp_motorJoint:
      return kpGetMotorJointForce(world, sim);
    case kp_moverJoint:
      return kpGetMoverJointForce(world, sim);
    case kp_pogoJoint:
      return kpGetPogoJointForce(world, sim);
    case kp_prismaticJoint:
      return kpGetPrismaticJointForce(world, sim);
    case kp_revoluteJoint:
      return kpGetRevoluteJointForce(world, sim);
    case kp_weldJoint:
      return kpGetWeldJointForce(world, sim);
    case kp_wheelJoint:
      return kpGetWheelJointForce(world, sim);
    // Kinds not listed here, such as the filter joint, report no force.
    default:
      return kpVec2_zero;
  }
}

float kpJoint_GetConstraintTorque(kpJointId jointId) {
  kpWorld* world = WorldOfJoint(jointId);
  kpJointSim* sim = kpGetJointSim(world, kpGetJointFullId(world, jointId));
  switch (sim->type) {
    case kp_motorJoint:
      return kpGetMotorJointTorque(world, sim);
    case kp_prismaticJoint:
      return kpGetPrismaticJointTorque(world, sim);
    case kp_revoluteJoint:
      return kpGetRevoluteJointTorque(world, sim);
    case kp_weldJoint:
      return kpGetWeldJointTorque(world, sim);
    case kp_wheelJoint:
      return kpGetWheelJointTorque(world, sim);
    // The distance, mover and pogo joints, among others, fall through here and report zero torque.
    default:
      return 0.0f;
  }
}

float kpJoint_GetLinearSeparation(kpJointId jointId) {
  kpWorld* world = WorldOfJoint(jointId);
  const kpJointSim* sim = kpGetJointSim(world, kpGetJointFullId(world, jointId));
  kpTransform xfA;
  kpVec2 d = CurrentAnchorOffset(world, sim, &xfA);
  switch (sim->type) {
    case kp_distanceJoint: {
      const kpDistanceJoint& joint = sim->distanceJoint;
      float length = kpLength(d);
      // With the spring off, the distance joint is rigid and reports its whole error from the rest
      // length. With the spring on and no limit, any length is allowed.
      if (!joint.enableSpring) return kpAbsFloat(length - joint.length);
      if (!joint.enableLimit) return 0.0f;
      // Example: range [1, 2] and length 2.5 give 0.5, and length 0.75 gives 0.25.
      if (joint.minLength > length) return joint.minLength - length;
      if (length > joint.maxLength) return length - joint.maxLength;
      return 0.0f;
    }
    case kp_revoluteJoint:
      // A revolute joint keeps its anchors together, so the whole offset is the error.
      return kpLength(d);
    case kp_weldJoint:
      // A weld joint with a linear spring allows stretch, so it reports separation only when the
      // joint is rigid.
      return sim->weldJoint.linearHertz == 0.0f ? kpLength(d) : 0.0f;
    case kp_prismaticJoint: {
      const kpPrismaticJoint& joint = sim->prismaticJoint;
      return SliderSeparation(d, xfA, sim, joint.enableLimit, joint.lowerTranslation, joint.upperTranslation);
    }
    case kp_wheelJoint: {
      const kpWheelJoint& joint = sim->wheelJoint;
      return SliderSeparation(d, xfA, sim, joint.enableLimit, joint.lowerTranslation, joint.upperTranslation);
    }
    default:
      return 0.0f;
  }
}

float kpJoint_GetAngularSeparation(kpJointId jointId) {
  kpWorld* world = WorldOfJoint(jointId);
  const kpJointSim* sim = kpGetJointSim(world, kpGetJointFullId(world, jointId));
  switch (sim->type) {
    case kp_revoluteJoint: {
      const kpRevoluteJoint& joint = sim->revoluteJoint;
      if (!joint.enableLimit) return 0.0f;
      float angle = kpGetRevoluteJointAngle(world, sim);
      if (joint.lowerAngle > angle) return joint.lowerAngle - angle;
      if (angle > joint.upperAngle) return angle - joint.upperAngle;
      return 0.0f;
    }
    case kp_weldJoint:
      return sim->weldJoint.angularHertz == 0.0f ? kpGetRevoluteJointAngle(world, sim) : 0.0f;
    case kp_prismaticJoint:
      // A prismatic joint forbids relative rotation, so the whole relative angle is reported as
      // the error.
      return kpGetRevoluteJointAngle(world, sim);
    default:
      return 0.0f;
  }
}

void kpJoint_GetConstraintTuning(kpJointId jointId, float* hertz, float* dampingRatio) {
  kpWorld* world = WorldOfJoint(jointId);
  const kpJointSim* sim = kpGetJointSim(world, kpGetJointFullId(world, jointId));
  *hertz = sim->constraintHertz;
  *dampingRatio = sim->constraintDampingRatio;
}

float kpJoint_GetForceThreshold(kpJointId jointId) {
  kpWorld* world = WorldOfJoint(jointId);
  return kpGetJointSim(world, kpGetJointFullId(world, jointId))->forceThreshold;
}

float kpJoint_GetTorqueThreshold(kpJointId jointId) {
  kpWorld* world = WorldOfJoint(jointId);
  return kpGetJointSim(world, kpGetJointFullId(world, jointId))->torqueThreshold;
}
