/*
 * Keeps contacts consistent with everything that refers to them. Each contact is threaded into
 * both bodies' linked contact lists through its two edges, and may also belong to an island. Its
 * simulation record lives either in a graph colour or in a solver set, as setIndex and colorIndex
 * select. kpDestroyContact unhooks all of these, repairs any record moved by a swap-remove, and
 * only then releases the id.
 */
#include "physics/contact.h"

#include "physics/body.h"
#include "physics/broad_phase.h"
#include "physics/constraint_graph.h"
#include "physics/island.h"
#include "physics/shape.h"
#include "physics/solver_set.h"
#include "physics/world.h"

namespace {

// Takes one edge out of its body's doubly linked contact list.
void UnlinkEdge(kpWorld* world, kpContact* contact, int edgeIndex) {
  // Edge keys pack contactId << 1 with the edge index, so key 7 names edge 1 of contact 3.
  const kpContactEdge& edge = contact->edges[edgeIndex];
  kpBody* body = world->bodies.data + edge.bodyId;
  if (edge.prevKey != KP_NULL_INDEX) {
    world->contacts.data[edge.prevKey >> 1].edges[edge.prevKey & 1].nextKey = edge.nextKey;
  }
  if (edge.nextKey != KP_NULL_INDEX) {
    world->contacts.data[edge.nextKey >> 1].edges[edge.nextKey & 1].prevKey = edge.prevKey;
  }
  int key = (contact->contactId << 1) | edgeIndex;
  // Only the body's head needs patching here, because the neighbouring edges were relinked above.
  if (body->headContactKey == key) body->headContactKey = edge.nextKey;
  body->contactCount -= 1;
}

}  // namespace

kpContactSim* kpGetContactSim(kpWorld* world, kpContact* contact) {
  // Awake contacts that have a colour keep their sims in that graph colour; every other contact
  // keeps its sim in its solver set.
  if (contact->setIndex == kp_awakeSet && contact->colorIndex != KP_NULL_INDEX) {
    return world->constraintGraph.colors[contact->colorIndex].contactSims.data + contact->localIndex;
  }
  return world->solverSets.data[contact->setIndex].contactSims.data + contact->localIndex;
}

kpContactId kpMakeContactId(kpWorld* world, int contactId) {
  // The handle's index is the contact index plus one, so contact 0 becomes 1.
  return {contactId + 1, world->worldId, 0, world->contacts.data[contactId].generation};
}

void kpDestroyContact(kpWorld* world, kpContact* contact) {
  kpRemoveKey(&world->broadPhase.pairSet, kpShapePairKey(contact->shapeIdA, contact->shapeIdB));

  bool touching = (contact->flags & kp_contactTouchingFlag) != 0;
  // An end event is reported only for a contact that was touching and had contact events enabled.
  if (touching && (contact->flags & kp_contactEnableContactEvents) != 0) {
    kpContactEndTouchEvent event = {kpMakeShapeId(world, contact->shapeIdA), kpMakeShapeId(world, contact->shapeIdB),
                                    kpMakeContactId(world, contact->contactId)};
    kpArray_Push(world->contactEndEvents[world->endEventArrayIndex], event);
  }

  UnlinkEdge(world, contact, 0);
  UnlinkEdge(world, contact, 1);

  if (contact->islandId != KP_NULL_INDEX) kpUnlinkContact(world, contact);

  if (contact->colorIndex == KP_NULL_INDEX) {
    kpSolverSet* set = world->solverSets.data + contact->setIndex;
    int localIndex = contact->localIndex;
    if (kpArray_RemoveSwap(set->contactSims, localIndex)) {
      // The sim that was swapped into the hole belongs to another contact, whose localIndex must
      // follow it.
      world->contacts.data[set->contactSims.data[localIndex].contactId].localIndex = localIndex;
    }
  } else {
    kpRemoveContactFromGraph(world, contact->edges[0].bodyId, contact->edges[1].bodyId, contact->colorIndex,
                             contact->localIndex);
  }

  // The id is saved before the fields are reset, because the pool needs it after contactId becomes
  // null.
  int contactId = contact->contactId;
  contact->contactId = KP_NULL_INDEX;
  contact->setIndex = KP_NULL_INDEX;
  contact->colorIndex = KP_NULL_INDEX;
  contact->localIndex = KP_NULL_INDEX;
  kpFreeId(&world->contactIdPool, contactId);

  // Waking both bodies reads the edge body ids, which the reset above leaves intact.
  if (touching) {
    kpWakeBody(world, world->bodies.data + contact->edges[0].bodyId);
    kpWakeBody(world, world->bodies.data + contact->edges[1].bodyId);
  }
}
