/*
 * Creates and destroys joints and keeps the per-body joint lists and solver storage consistent.
 * Each joint has two edges, addressed by the key jointId << 1 | edge, that sit in doubly linked
 * lists headed at each body. Creation links both edges, then stores the solver record in one of
 * four places: the disabled set, the awake constraint graph, a sleeping set or the static set.
 * After that it links islands and looks the record up again. Destruction undoes these steps,
 * patches any record that the swap-remove moved, frees the id and then wakes both bodies.
 */
#include "physics/joint.h"

#include "physics/body.h"
#include "physics/constraint_graph.h"
#include "physics/contact.h"
#include "physics/island.h"
#include "physics/solver_set.h"
#include "physics/world.h"

namespace {

// Pushes a joint edge at the head of its body's joint list.
void LinkEdge(kpWorld* world, kpJoint* joint, int edgeIndex, kpBody* body) {
  // Joint 5 on edge 1 gives key 11; key >> 1 recovers 5 and key & 1 recovers 1.
  int key = (joint->jointId << 1) | edgeIndex;
  kpJointEdge& edge = joint->edges[edgeIndex];
  edge.bodyId = body->id;
  edge.prevKey = KP_NULL_INDEX;
  edge.nextKey = body->headJointKey;
  // The old head's prevKey now points back at the new edge, so the list stays walkable in both
  // directions.
  if (body->headJointKey != KP_NULL_INDEX) {
    kpJoint* head = world->joints.data + (body->headJointKey >> 1);
    head->edges[body->headJointKey & 1].prevKey = key;
  }
  body->headJointKey = key;
  body->jointCount += 1;
}

void UnlinkEdge(kpWorld* world, kpJoint* joint, int edgeIndex) {
  const kpJointEdge& edge = joint->edges[edgeIndex];
  // The edge's own fields are left untouched, so its bodyId can still be read after unlinking.
  kpBody* body = world->bodies.data + edge.bodyId;
  if (edge.prevKey != KP_NULL_INDEX) {
    world->joints.data[edge.prevKey >> 1].edges[edge.prevKey & 1].nextKey = edge.nextKey;
  }
  if (edge.nextKey != KP_NULL_INDEX) {
    world->joints.data[edge.nextKey >> 1].edges[edge.nextKey & 1].prevKey = edge.prevKey;
  }
  int key = (joint->jointId << 1) | edgeIndex;
  // The body's head advances only when this edge was the head; for an inner edge the neighbour
  // splices above are enough.
  if (body->headJointKey == key) body->headJointKey = edge.nextKey;
  body->jointCount -= 1;
}

// Destroys the contacts between two bodies, walking the shorter contact list.
void DestroyContactsBetween(kpWorld* world, kpBody* bodyA, kpBody* bodyB) {
  // On equal counts, body B's list is walked.
  kpBody* walked = bodyA->contactCount < bodyB->contactCount ? bodyA : bodyB;
  int otherId = walked == bodyA ? bodyB->id : bodyA->id;
  int contactKey = walked->headContactKey;
  while (contactKey != KP_NULL_INDEX) {
    int edge = contactKey & 1;
    kpContact* contact = world->contacts.data + (contactKey >> 1);
    // The next key is read before the contact can be destroyed, because destroying it unlinks it
    // from the list being walked.
    contactKey = contact->edges[edge].nextKey;
    if (contact->edges[1 - edge].bodyId == otherId) kpDestroyContact(world, contact);
  }
}

}  // namespace

// index1 is one-based: index1 3 addresses slot 2. Neither the generation nor the world is checked
// here.
kpJoint* kpGetJointFullId(kpWorld* world, kpJointId jointId) { return world->joints.data + (jointId.index1 - 1); }

kpJointSim* kpGetJointSim(kpWorld* world, kpJoint* joint) {
  if (joint->setIndex == kp_awakeSet) {
    // The pointer is valid only until records move, for example when a set wakes, a set merges or
    // a record is swap-removed.
    return world->constraintGraph.colors[joint->colorIndex].jointSims.data + joint->localIndex;
  }
  return world->solverSets.data[joint->setIndex].jointSims.data + joint->localIndex;
}

kpJointPair kpCreateJoint(kpWorld* world, const kpJointDef* def, kpJointType type) {
  int bodyIdA = def->bodyIdA.index1 - 1;
  int bodyIdB = def->bodyIdB.index1 - 1;
  kpBody* bodyA = world->bodies.data + bodyIdA;
  kpBody* bodyB = world->bodies.data + bodyIdB;

  // This runs before the new joint is linked, so only contacts are affected.
  if (!def->collideConnected) DestroyContactsBetween(world, bodyA, bodyB);

  int jointId = kpAllocId(&world->jointIdPool);
  // An id equal to the count is new and grows the array by one zeroed slot; a recycled id reuses
  // its old slot, and generation keeps counting up across reuses.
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
  // A disabled body wins first. Otherwise, if either body is dynamic, the joint goes to the awake
  // graph when either body is awake, or to the higher sleeping set when neither is. Joints with no
  // dynamic body go to the static set.
  if (bodyA->setIndex == kp_disabledSet || bodyB->setIndex == kp_disabledSet) {
    kpSolverSet* set = world->solverSets.data + kp_disabledSet;
    joint->setIndex = kp_disabledSet;
    joint->localIndex = set->jointSims.count;
    jointSim = kpArray_AddZeroed(set->jointSims);
  } else if (bodyA->type == kpDynamicBody || bodyB->type == kpDynamicBody) {
    int maxSet = kpMaxInt(bodyA->setIndex, bodyB->setIndex);
    if (bodyA->setIndex == kp_awakeSet || bodyB->setIndex == kp_awakeSet) {
      // If one body is awake and the other sleeps, the sleeping set is woken first so both bodies
      // are awake before the joint enters the graph.
      if (maxSet >= kp_firstSleepingSet) kpWakeSolverSet(world, maxSet);
      joint->setIndex = kp_awakeSet;
      jointSim = kpCreateJointInGraph(world, joint);
    } else {
      kpSolverSet* set = world->solverSets.data + maxSet;
      joint->setIndex = maxSet;
      joint->localIndex = set->jointSims.count;
      // The merge below finds each moved record's joint through its id, so
      // the id goes in before the merge, not with the other fields.
      kpArray_AddZeroed(set->jointSims)->jointId = jointId;
      if (bodyA->setIndex != bodyB->setIndex && bodyA->setIndex >= kp_firstSleepingSet &&
          bodyB->setIndex >= kp_firstSleepingSet) {
        kpMergeSolverSets(world, bodyA->setIndex, bodyB->setIndex);
      }
      // The record is fetched again by the joint's current set and index, because the merge can
      // change both.
      jointSim = world->solverSets.data[joint->setIndex].jointSims.data + joint->localIndex;
    }
  } else {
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

  // The disabled set, and any set numbered at or below it, skips island linking.
  if (joint->setIndex > kp_disabledSet) kpLinkJoint(world, joint);

  // Linking may wake sets, which moves solver records: look the record up again.
  return {joint, kpGetJointSim(world, joint)};
}

void kpDestroyJointInternal(kpWorld* world, kpJoint* joint) {
  UnlinkEdge(world, joint, 0);
  UnlinkEdge(world, joint, 1);

  // Edges are unlinked first, and the body ids are read afterwards; this works only because
  // UnlinkEdge leaves the edges' fields in place.
  if (joint->islandId != KP_NULL_INDEX) kpUnlinkJoint(world, joint);

  int bodyIdA = joint->edges[0].bodyId;
  int bodyIdB = joint->edges[1].bodyId;
  if (joint->setIndex == kp_awakeSet) {
    kpRemoveJointFromGraph(world, bodyIdA, bodyIdB, joint->colorIndex, joint->localIndex);
  } else {
    kpSolverSet* set = world->solverSets.data + joint->setIndex;
    int localIndex = joint->localIndex;
    if (kpArray_RemoveSwap(set->jointSims, localIndex)) {
      // When the last record is moved into the hole, its joint's localIndex is patched. With four
      // records, removing index 1 moves record 3 to index 1.
      world->joints.data[set->jointSims.data[localIndex].jointId].localIndex = localIndex;
    }
  }

  int jointId = joint->jointId;
  joint->localIndex = KP_NULL_INDEX;
  joint->setIndex = KP_NULL_INDEX;
  joint->colorIndex = KP_NULL_INDEX;
  joint->jointId = KP_NULL_INDEX;
  // The id is freed only after its fields are cleared. Because the slot keeps a null jointId,
  // id-order walks such as the state hash skip it.
  kpFreeId(&world->jointIdPool, jointId);

  // Both bodies are woken only after the joint is fully gone.
  kpWakeBody(world, world->bodies.data + bodyIdA);
  kpWakeBody(world, world->bodies.data + bodyIdB);
}
