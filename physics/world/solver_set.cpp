/*
 * Keeps bodies, body states, contacts, joints and islands grouped in solver sets, and moves them
 * between sets as islands fall asleep, wake, merge or change state. The awake set is the only one
 * that holds body states, and its joints and touching contacts sit in the constraint graph colors,
 * not in its own arrays. The disabled set parks contacts whose bodies are not awake, and each
 * sleeping island gets its own set. Every move pushes a copy into the target and swap-removes the
 * source. Then each world record's setIndex and localIndex, and the moved element's index, are
 * repointed, so these back-references stay correct.
 */
#include "physics/world/solver_set.h"

#include "physics/world/body.h"
#include "physics/world/constraint_graph.h"
#include "physics/world/contact.h"
#include "physics/world/island.h"
#include "physics/joints/joint.h"
#include "physics/world/world.h"

namespace {

// Starts a body's awake state from zero. Only the body's flags are copied, and deltaRotation is
// set to {1, 0} instead of left all zero.
kpBodyState FreshState(const kpBody* body) {
  kpBodyState state = {};
  state.flags = body->flags;
  state.deltaRotation = {1.0f, 0.0f};
  return state;
}

// Swap-removes a contact sim from a set array and fixes the moved contact's index.
void RemoveContactSim(kpWorld* world, kpSolverSet* set, int localIndex) {
  // When the last element is moved into the hole, that contact's localIndex is repointed. Example:
  // removing index 2 of 5 moves element 4 to index 2.
  if (kpArray_RemoveSwap(set->contactSims, localIndex)) {
    int movedId = set->contactSims.data[localIndex].contactId;
    world->contacts.data[movedId].localIndex = localIndex;
  }
}

// Same repair for joints: the joint moved into localIndex gets its index back.
void RemoveJointSim(kpWorld* world, kpSolverSet* set, int localIndex) {
  if (kpArray_RemoveSwap(set->jointSims, localIndex)) {
    int movedId = set->jointSims.data[localIndex].jointId;
    world->joints.data[movedId].localIndex = localIndex;
  }
}

// Edge 0 is body A's side of the contact and edge 1 is body B's side.
void SetSimIndexOfEdge(kpContactSim* sim, int edge, int index) {
  if (edge == 0) {
    sim->bodySimIndexA = index;
  } else {
    sim->bodySimIndexB = index;
  }
}

// A sim going to sleep no longer names awake bodies; static references stay.
int SleepingSimIndex(int index) { return index >= 0 ? -1 : index; }

}  // namespace

kpSolverSet* kpCreateSolverSet(kpWorld* world) {
  // A reused id keeps its existing slot. Only an id equal to the count grows the array. Growth can
  // move the array, so pointers into solverSets taken earlier must be looked up again.
  int setId = kpAllocId(&world->solverSetIdPool);
  if (setId == world->solverSets.count) kpArray_AddZeroed(world->solverSets);
  kpSolverSet* set = world->solverSets.data + setId;
  *set = {};
  set->setIndex = setId;
  return set;
}

void kpDestroySolverSet(kpWorld* world, int setId) {
  kpSolverSet* set = world->solverSets.data + setId;
  kpArray_Destroy(set->bodySims);
  kpArray_Destroy(set->bodyStates);
  kpArray_Destroy(set->jointSims);
  kpArray_Destroy(set->contactSims);
  kpArray_Destroy(set->islandSims);
  *set = {};
  // KP_NULL_INDEX marks the slot as free until its id is handed out again.
  set->setIndex = KP_NULL_INDEX;
  kpFreeId(&world->solverSetIdPool, setId);
}

void kpWakeSolverSet(kpWorld* world, int setId) {
  kpSolverSet* set = world->solverSets.data + setId;
  kpSolverSet* awakeSet = world->solverSets.data + kp_awakeSet;
  kpSolverSet* disabledSet = world->solverSets.data + kp_disabledSet;

  for (int i = 0; i < set->bodySims.count; ++i) {
    const kpBodySim* simSrc = set->bodySims.data + i;
    kpBody* body = world->bodies.data + simSrc->bodyId;
    body->setIndex = kp_awakeSet;
    // The index is read before the push, so it is the slot that the pushed sim and state occupy.
    body->localIndex = awakeSet->bodySims.count;
    body->sleepTime = 0.0f;
    kpArray_Push(awakeSet->bodySims, *simSrc);
    kpArray_Push(awakeSet->bodyStates, FreshState(body));
    kpSyncCollideBodies(world, kp_awakeSet, body->localIndex);

    // A contact key is (contact id << 1) | edge. Example: key 13 is contact 6 seen from edge 1.
    // The next key is read first, while the contact record is at hand.
    int contactKey = body->headContactKey;
    while (contactKey != KP_NULL_INDEX) {
      int edge = contactKey & 1;
      kpContact* contact = world->contacts.data + (contactKey >> 1);
      contactKey = contact->edges[edge].nextKey;
      // A disabled contact had no awake body. It moves into the awake contact array with this
      // body's index on its edge, and the other edge keeps what it stored.
      if (contact->setIndex == kp_disabledSet) {
        int oldIndex = contact->localIndex;
        contact->setIndex = kp_awakeSet;
        contact->localIndex = kpArray_Push(awakeSet->contactSims, disabledSet->contactSims.data[oldIndex]);
        SetSimIndexOfEdge(awakeSet->contactSims.data + contact->localIndex, edge, body->localIndex);
        RemoveContactSim(world, disabledSet, oldIndex);
      } else if (contact->setIndex == kp_awakeSet) {
        SetSimIndexOfEdge(kpGetContactSim(world, contact), edge, body->localIndex);
      }
    }
  }

  // The set's own contacts go into the graph colors, not into the awake contact array.
  for (int i = 0; i < set->contactSims.count; ++i) {
    const kpContactSim* sim = set->contactSims.data + i;
    kpContact* contact = world->contacts.data + sim->contactId;
    kpAddContactToGraph(world, sim, contact);
    contact->setIndex = kp_awakeSet;
  }

  for (int i = 0; i < set->jointSims.count; ++i) {
    const kpJointSim* sim = set->jointSims.data + i;
    kpJoint* joint = world->joints.data + sim->jointId;
    kpAddJointToGraph(world, sim, joint);
    joint->setIndex = kp_awakeSet;
  }

  for (int i = 0; i < set->islandSims.count; ++i) {
    int islandId = set->islandSims.data[i];
    kpIsland* island = world->islands.data + islandId;
    island->setIndex = kp_awakeSet;
    island->localIndex = kpArray_Push(awakeSet->islandSims, islandId);
  }

  // The records were copied, not moved, so destroying the set frees its arrays and releases its
  // id.
  kpDestroySolverSet(world, setId);
}

void kpTrySleepIsland(kpWorld* world, int islandId) {
  kpIsland* island = world->islands.data + islandId;
  // Pending removals may have cut the island apart: it must be split first.
  if (island->constraintRemoveCount > 0 && island->bodyIds.count > 1) return;

  // Creating the set may move the set array, so sets are looked up afterwards.
  kpSolverSet* sleepSet = kpCreateSolverSet(world);
  int sleepSetId = sleepSet->setIndex;
  // Reserving up front keeps the copy loops below from growing these arrays repeatedly.
  if (island->bodyIds.count > 0) kpArray_Reserve(sleepSet->bodySims, island->bodyIds.count);
  if (island->contactEdges.count > 0) kpArray_Reserve(sleepSet->contactSims, island->contactEdges.count);
  if (island->jointEdges.count > 0) kpArray_Reserve(sleepSet->jointSims, island->jointEdges.count);

  kpSolverSet* awakeSet = world->solverSets.data + kp_awakeSet;
  kpSolverSet* disabledSet = world->solverSets.data + kp_disabledSet;

  for (int i = 0; i < island->bodyIds.count; ++i) {
    kpBody* body = world->bodies.data + island->bodyIds.data[i];
    // The move event is flagged and unlinked, so the body no longer points at an event slot.
    if (body->bodyMoveIndex != KP_NULL_INDEX) {
      // A restored world keeps the indices of move events it no longer holds.
      if (body->bodyMoveIndex < world->bodyMoveEvents.count) {
        world->bodyMoveEvents.data[body->bodyMoveIndex].fellAsleep = true;
      }
      body->bodyMoveIndex = KP_NULL_INDEX;
    }

    int awakeIndex = body->localIndex;
    kpBodySim* awakeSim = awakeSet->bodySims.data + awakeIndex;
    // Both the body and its sim drop these flags, so the sleeping copy does not carry them.
    body->flags &= ~uint32_t(kp_isSpeedCapped | kp_hadTimeOfImpact);
    awakeSim->flags &= ~uint32_t(kp_isSpeedCapped | kp_hadTimeOfImpact);

    // The sim is copied before the swap removal, which overwrites awakeIndex. A moved body from
    // this island comes later in this loop, and its own walk resets its contact indices.
    int sleepIndex = kpArray_Push(sleepSet->bodySims, *awakeSim);
    kpBody* moved = kpRemoveBodySim(world, awakeSet->bodySims, awakeIndex);
    if (moved != nullptr && moved->islandId != islandId) kpRefreshBodyContactIndices(world, moved);
    // Body states are swap-removed at the same index, so states stay aligned with sims in the
    // awake set.
    kpArray_RemoveSwap(awakeSet->bodyStates, awakeIndex);
    kpSyncCollideBodies(world, kp_awakeSet, awakeIndex);
    body->setIndex = sleepSetId;
    body->localIndex = sleepIndex;

    int contactKey = body->headContactKey;
    while (contactKey != KP_NULL_INDEX) {
      int edge = contactKey & 1;
      kpContact* contact = world->contacts.data + (contactKey >> 1);
      contactKey = contact->edges[edge].nextKey;
      // Graph contacts belong to the island and are handled in the next loop. Contacts outside the
      // awake set hold no awake body index.
      if (contact->colorIndex != KP_NULL_INDEX || contact->setIndex != kp_awakeSet) continue;

      int localIndex = contact->localIndex;
      kpContactSim* sim = awakeSet->contactSims.data + localIndex;
      // This body's side is cleared. While the other body is still awake, the contact stays in the
      // awake set.
      SetSimIndexOfEdge(sim, edge, KP_NULL_INDEX);
      const kpBody* other = world->bodies.data + contact->edges[1 - edge].bodyId;
      if (other->setIndex == kp_awakeSet) continue;

      // Neither body is awake any more: the contact parks in the disabled set.
      contact->setIndex = kp_disabledSet;
      contact->localIndex = kpArray_Push(disabledSet->contactSims, *sim);
      RemoveContactSim(world, awakeSet, localIndex);
    }
  }

  // The island's contacts are touching ones, so they sit in a graph color. The sleeping copy has
  // its awake body indices cleared, and static references stay.
  for (int i = 0; i < island->contactEdges.count; ++i) {
    kpContact* contact = world->contacts.data + island->contactEdges.data[i].id;
    int colorIndex = contact->colorIndex;
    int localIndex = contact->localIndex;
    kpContactSim* sim = world->constraintGraph.colors[colorIndex].contactSims.data + localIndex;
    int sleepIndex = kpArray_Push(sleepSet->contactSims, *sim);
    kpContactSim* sleepSim = sleepSet->contactSims.data + sleepIndex;
    sleepSim->bodySimIndexA = SleepingSimIndex(sleepSim->bodySimIndexA);
    sleepSim->bodySimIndexB = SleepingSimIndex(sleepSim->bodySimIndexB);
    kpRemoveContactFromGraph(world, contact->edges[0].bodyId, contact->edges[1].bodyId, colorIndex, localIndex);
    contact->colorIndex = KP_NULL_INDEX;
    contact->localIndex = sleepIndex;
    contact->setIndex = sleepSetId;
  }

  // The island's joints leave the graph the same way, copied into the sleep set first.
  for (int i = 0; i < island->jointEdges.count; ++i) {
    kpJoint* joint = world->joints.data + island->jointEdges.data[i].id;
    int colorIndex = joint->colorIndex;
    int localIndex = joint->localIndex;
    const kpJointSim* sim = world->constraintGraph.colors[colorIndex].jointSims.data + localIndex;
    int sleepIndex = kpArray_Push(sleepSet->jointSims, *sim);
    kpRemoveJointFromGraph(world, joint->edges[0].bodyId, joint->edges[1].bodyId, colorIndex, localIndex);
    joint->colorIndex = KP_NULL_INDEX;
    joint->localIndex = sleepIndex;
    joint->setIndex = sleepSetId;
  }

  int islandIndex = island->localIndex;
  kpArray_Push(sleepSet->islandSims, islandId);
  // Repoints the island that the swap removal moved into islandIndex.
  if (kpArray_RemoveSwap(awakeSet->islandSims, islandIndex)) {
    world->islands.data[awakeSet->islandSims.data[islandIndex]].localIndex = islandIndex;
  }
  // The island is the only one in its new set, so its index is 0.
  island->localIndex = 0;
  island->setIndex = sleepSetId;

  // A sleeping island no longer needs splitting, so it stops being the split candidate.
  if (world->splitIslandId == islandId) world->splitIslandId = KP_NULL_INDEX;
}

void kpMergeSolverSets(kpWorld* world, int setId1, int setId2) {
  kpSolverSet* set1 = world->solverSets.data + setId1;
  kpSolverSet* set2 = world->solverSets.data + setId2;
  // The set with more bodies keeps its id and the other is appended to it. Example: sets 3 (ten
  // bodies) and 5 (four bodies) merge into 3, whatever the argument order.
  if (set1->bodySims.count < set2->bodySims.count) {
    kpSolverSet* swap = set1;
    set1 = set2;
    set2 = swap;
    int swapId = setId1;
    setId1 = setId2;
    setId2 = swapId;
  }

  for (int i = 0; i < set2->bodySims.count; ++i) {
    const kpBodySim* sim = set2->bodySims.data + i;
    kpBody* body = world->bodies.data + sim->bodyId;
    body->setIndex = setId1;
    body->localIndex = kpArray_Push(set1->bodySims, *sim);
  }
  for (int i = 0; i < set2->contactSims.count; ++i) {
    const kpContactSim* sim = set2->contactSims.data + i;
    kpContact* contact = world->contacts.data + sim->contactId;
    contact->setIndex = setId1;
    contact->localIndex = kpArray_Push(set1->contactSims, *sim);
  }
  for (int i = 0; i < set2->jointSims.count; ++i) {
    const kpJointSim* sim = set2->jointSims.data + i;
    kpJoint* joint = world->joints.data + sim->jointId;
    joint->setIndex = setId1;
    joint->localIndex = kpArray_Push(set1->jointSims, *sim);
  }
  for (int i = 0; i < set2->islandSims.count; ++i) {
    int islandId = set2->islandSims.data[i];
    kpIsland* island = world->islands.data + islandId;
    island->setIndex = setId1;
    island->localIndex = kpArray_Push(set1->islandSims, islandId);
  }

  kpDestroySolverSet(world, setId2);
}

kpBody* kpRemoveBodySim(kpWorld* world, kpArray<kpBodySim>& bodySims, int index) {
  // Returns the body that was moved into index, with its localIndex already fixed, or nullptr when
  // nothing moved because the last element was removed.
  if (!kpArray_RemoveSwap(bodySims, index)) return nullptr;
  kpBody* moved = world->bodies.data + bodySims.data[index].bodyId;
  moved->localIndex = index;
  return moved;
}

void kpTransferBody(kpWorld* world, kpSolverSet* targetSet, kpSolverSet* sourceSet, kpBody* body) {
  if (targetSet == sourceSet) return;

  int sourceIndex = body->localIndex;
  int targetIndex = kpArray_Push(targetSet->bodySims, sourceSet->bodySims.data[sourceIndex]);
  body->flags &= ~uint32_t(kp_isSpeedCapped | kp_hadTimeOfImpact);
  // The target sim also loses kp_isFast, but the body record keeps it.
  targetSet->bodySims.data[targetIndex].flags &= ~uint32_t(kp_isFast | kp_isSpeedCapped | kp_hadTimeOfImpact);

  kpBody* moved = kpRemoveBodySim(world, sourceSet->bodySims, sourceIndex);
  if (moved != nullptr) kpRefreshBodyContactIndices(world, moved);
  // Syncs the target slot, then the source slot, which now holds the moved body or lies past the
  // end.
  kpSyncCollideBodies(world, targetSet->setIndex, targetIndex);
  kpSyncCollideBodies(world, sourceSet->setIndex, sourceIndex);

  // Only the awake set holds body states: leaving it removes one, and entering it adds a fresh
  // one.
  if (sourceSet->setIndex == kp_awakeSet) {
    kpArray_RemoveSwap(sourceSet->bodyStates, sourceIndex);
  } else if (targetSet->setIndex == kp_awakeSet) {
    kpArray_Push(targetSet->bodyStates, FreshState(body));
  }

  body->setIndex = targetSet->setIndex;
  body->localIndex = targetIndex;
}

void kpTransferJoint(kpWorld* world, kpSolverSet* targetSet, kpSolverSet* sourceSet, kpJoint* joint) {
  if (targetSet == sourceSet) return;

  int sourceColor = joint->colorIndex;
  int sourceIndex = joint->localIndex;
  // Awake joints live in the graph colors, and joints in other sets live in the set's own
  // jointSims.
  bool fromGraph = sourceSet->setIndex == kp_awakeSet;
  const kpJointSim* sourceSim = fromGraph ? world->constraintGraph.colors[sourceColor].jointSims.data + sourceIndex
                                          : sourceSet->jointSims.data + sourceIndex;

  if (targetSet->setIndex == kp_awakeSet) {
    kpAddJointToGraph(world, sourceSim, joint);
    joint->setIndex = kp_awakeSet;
    // The graph holds the record now; leaving the source copy behind would let
    // a later swap removal in the source set overwrite this joint's index.
    RemoveJointSim(world, sourceSet, sourceIndex);
    return;
  }

  joint->setIndex = targetSet->setIndex;
  joint->colorIndex = KP_NULL_INDEX;
  // The copy is pushed before the source is removed, because the removal overwrites sourceSim's
  // slot.
  joint->localIndex = kpArray_Push(targetSet->jointSims, *sourceSim);
  if (fromGraph) {
    kpRemoveJointFromGraph(world, joint->edges[0].bodyId, joint->edges[1].bodyId, sourceColor, sourceIndex);
  } else {
    RemoveJointSim(world, sourceSet, sourceIndex);
  }
}

void kpValidateSolverSets(kpWorld* world) { (void)world; }
