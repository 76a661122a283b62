/*
 * Keeps the constraint graph's colours. Each new contact or joint sim gets a colour from
 * per-colour bit sets of body ids, is appended to that colour's array, and has its colour and
 * position written back into its contact or joint record. Removing a constraint clears the two
 * body bits and swap-removes its sim, then repoints the record of whichever sim moved into the
 * freed slot, so each record's colorIndex and localIndex must keep matching where its sim sits.
 * kpCreateGraph must run first to size the bit sets and reserve contact storage for colours 0..22;
 * kpDestroyGraph frees all 24.
 */
#include "physics/world/constraint_graph.h"

#include "physics/world/body.h"
#include "physics/world/contact.h"
#include "physics/joints/joint.h"
#include "physics/world/solver_set.h"
#include "physics/world/world.h"

namespace {

// Debug colour values indexed by graph colour 0..23, read only through kpGetGraphColor.
constexpr uint32_t kp_graphColors[KP_GRAPH_COLOR_COUNT] = {
    0xFF0000, 0xFFA500, 0xFFFF00, 0x32CD32, 0x00FF7F, 0x00FFFF, 0x1E90FF, 0x8A2BE2,
    0xFF00FF, 0xFF1493, 0xDC143C, 0xFF7F50, 0xFFD700, 0xADFF2F, 0x3CB371, 0x40E0D0,
    0x00BFFF, 0x6495ED, 0x7B68EE, 0xBA55D3, 0xFF69B4, 0xFF6347, 0xF0E68C, 0xC0C0C0,
};

// Colours 0..19 are tried for constraints between two dynamic bodies, colours
// 22 down to 1 for those with one: colour 0 stays free for the common case
// and the last colours soak up the many constraints against static geometry.
int AssignColor(kpConstraintGraph* graph, int bodyIdA, int bodyIdB, bool dynamicA, bool dynamicB) {
  // Both bodies must be free in the same colour. Example: body 5 already sits in colour 0 and body
  // 9 is free, so colour 0 is skipped, and colour 1 is taken if neither bit is set there; both
  // bits are then set.
  if (dynamicA && dynamicB) {
    for (int i = 0; i < KP_DYNAMIC_COLOR_COUNT; ++i) {
      kpBitSet* set = &graph->colors[i].bodySet;
      if (kpGetBit(set, uint32_t(bodyIdA)) || kpGetBit(set, uint32_t(bodyIdB))) continue;
      kpSetBitGrow(set, uint32_t(bodyIdA));
      kpSetBitGrow(set, uint32_t(bodyIdB));
      return i;
    }
  } else if (dynamicA) {
    // Only the dynamic body's bit is tested and set, so any number of constraints against one
    // non-dynamic body can share a colour.
    for (int i = KP_OVERFLOW_INDEX - 1; i >= 1; --i) {
      kpBitSet* set = &graph->colors[i].bodySet;
      if (kpGetBit(set, uint32_t(bodyIdA))) continue;
      kpSetBitGrow(set, uint32_t(bodyIdA));
      return i;
    }
  } else if (dynamicB) {
    for (int i = KP_OVERFLOW_INDEX - 1; i >= 1; --i) {
      kpBitSet* set = &graph->colors[i].bodySet;
      if (kpGetBit(set, uint32_t(bodyIdB))) continue;
      kpSetBitGrow(set, uint32_t(bodyIdB));
      return i;
    }
  }
  // Reached when neither body is dynamic or every candidate colour already holds one of the
  // bodies; overflow constraints set no bits.
  return KP_OVERFLOW_INDEX;
}

// Only kpDynamicBody counts as dynamic; every other body type is treated the same and never gets a
// bit.
int ChooseColor(kpWorld* world, int bodyIdA, int bodyIdB) {
  const kpBody* bodyA = world->bodies.data + bodyIdA;
  const kpBody* bodyB = world->bodies.data + bodyIdB;
  return AssignColor(&world->constraintGraph, bodyIdA, bodyIdB, bodyA->type == kpDynamicBody,
                     bodyB->type == kpDynamicBody);
}

void ClearBodyBits(kpGraphColor* color, int colorIndex, int bodyIdA, int bodyIdB) {
  // The overflow colour never had bits set, so there is nothing to clear.
  if (colorIndex == KP_OVERFLOW_INDEX) return;
  kpClearBit(&color->bodySet, uint32_t(bodyIdA));
  kpClearBit(&color->bodySet, uint32_t(bodyIdB));
}

// The sim's view of one body: its awake index and inverse masses, or a static
// reference with zero inverse mass.
void FillBodySide(kpWorld* world, const kpBody* body, int* bodySimIndex, float* invMass, float* invI) {
  // A non-static body reads its inverse mass and inertia from the awake set's sim at the body's
  // local index.
  if (body->type != kpStaticBody) {
    const kpBodySim* sim = world->solverSets.data[kp_awakeSet].bodySims.data + body->localIndex;
    *bodySimIndex = body->localIndex;
    *invMass = sim->invMass;
    *invI = sim->invInertia;
    return;
  }
  // Static bodies in the static set are encoded as -2 - index, so static index 3 becomes -5; their
  // inverse masses are zero.
  if (body->setIndex == kp_awakeSet) {
    *bodySimIndex = body->localIndex;
  } else if (body->setIndex == kp_staticSet) {
    *bodySimIndex = -2 - body->localIndex;
  } else {
    *bodySimIndex = -1;
  }
  *invMass = 0.0f;
  *invI = 0.0f;
}

}  // namespace

void kpCreateGraph(kpConstraintGraph* graph, const kpCapacity* capacity) {
  *graph = {};
  // At least 16 bits per colour, even when the capacity is zero.
  int bodyBits = kpMaxInt(16, capacity->staticBodyCount + capacity->dynamicBodyCount);
  int64_t n = capacity->contactCount;
  int64_t eighth = n / 8;
  // Stops before the overflow colour, whose bodySet stays zeroed and whose arrays start empty.
  for (int i = 0; i < KP_OVERFLOW_INDEX; ++i) {
    kpGraphColor* color = graph->colors + i;
    color->bodySet = kpCreateBitSet(uint32_t(bodyBits));
    kpSetBitCountAndClear(&color->bodySet, uint32_t(bodyBits));
    // Colours 0..9 share seven eighths of the expected contacts with weights
    // 10 down to 1 (summing to 55); colours 19..22 share an eighth.
    int64_t contactCapacity = 16;
    if (i < 10) {
      // Example with 800 contacts: eighth is 100, colour 0 gets 10*700/55 = 127, colour 9 gets 12
      // and is raised to 16, and colour 22 gets 100*4/10 = 40.
      contactCapacity = ((10 - i) * (n - eighth)) / 55;
    } else if (i >= 19) {
      contactCapacity = (eighth * (i - 18)) / 10;
    }
    if (contactCapacity < 16) contactCapacity = 16;
    kpArray_Reserve(color->contactSims, int(contactCapacity));
  }
}

void kpDestroyGraph(kpConstraintGraph* graph) {
  for (int i = 0; i < KP_GRAPH_COLOR_COUNT; ++i) {
    kpGraphColor* color = graph->colors + i;
    kpDestroyBitSet(&color->bodySet);
    kpArray_Destroy(color->contactSims);
    kpArray_Destroy(color->jointSims);
  }
}

kpContactSim* kpAddContactToGraph(kpWorld* world, const kpContactSim* contactSim, kpContact* contact) {
  int bodyIdA = contact->edges[0].bodyId;
  int bodyIdB = contact->edges[1].bodyId;
  int colorIndex = ChooseColor(world, bodyIdA, bodyIdB);
  kpGraphColor* color = world->constraintGraph.colors + colorIndex;
  contact->colorIndex = colorIndex;
  // Read before the push, so it equals the index the new sim receives.
  contact->localIndex = color->contactSims.count;

  int index = kpArray_Push(color->contactSims, *contactSim);
  kpContactSim* newSim = color->contactSims.data + index;
  // Written after the copy, so body indices and inverse masses come from the bodies' current
  // state, not from the copied sim.
  FillBodySide(world, world->bodies.data + bodyIdA, &newSim->bodySimIndexA, &newSim->invMassA, &newSim->invIA);
  FillBodySide(world, world->bodies.data + bodyIdB, &newSim->bodySimIndexB, &newSim->invMassB, &newSim->invIB);
  return newSim;
}

void kpRemoveContactFromGraph(kpWorld* world, int bodyIdA, int bodyIdB, int colorIndex, int localIndex) {
  kpGraphColor* color = world->constraintGraph.colors + colorIndex;
  ClearBodyBits(color, colorIndex, bodyIdA, bodyIdB);
  // Swap-remove fills the slot with the last sim; that sim's contact is repointed so
  // kpGetContactSim still finds it.
  if (kpArray_RemoveSwap(color->contactSims, localIndex)) {
    int movedId = color->contactSims.data[localIndex].contactId;
    world->contacts.data[movedId].localIndex = localIndex;
  }
}

kpJointSim* kpCreateJointInGraph(kpWorld* world, kpJoint* joint) {
  int colorIndex = ChooseColor(world, joint->edges[0].bodyId, joint->edges[1].bodyId);
  kpGraphColor* color = world->constraintGraph.colors + colorIndex;
  kpJointSim* jointSim = kpArray_AddZeroed(color->jointSims);
  joint->colorIndex = colorIndex;
  // The new zeroed sim is the last element, so its index is count - 1.
  joint->localIndex = color->jointSims.count - 1;
  return jointSim;
}

kpJointSim* kpAddJointToGraph(kpWorld* world, const kpJointSim* jointSim, kpJoint* joint) {
  kpJointSim* newSim = kpCreateJointInGraph(world, joint);
  memcpy(static_cast<void*>(newSim), jointSim, sizeof(kpJointSim));
  return newSim;
}

void kpRemoveJointFromGraph(kpWorld* world, int bodyIdA, int bodyIdB, int colorIndex, int localIndex) {
  kpGraphColor* color = world->constraintGraph.colors + colorIndex;
  ClearBodyBits(color, colorIndex, bodyIdA, bodyIdB);
  // Same repointing as for contacts, through the moved joint sim's jointId.
  if (kpArray_RemoveSwap(color->jointSims, localIndex)) {
    int movedId = color->jointSims.data[localIndex].jointId;
    world->joints.data[movedId].localIndex = localIndex;
  }
}

uint32_t kpGetGraphColor(int colorIndex) { return kp_graphColors[colorIndex]; }
