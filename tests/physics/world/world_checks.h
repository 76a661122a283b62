// Test helpers over a world's internals: a checker that walks every solver
// set, graph colour, island and record and reports the first broken back
// reference, and fixtures that place contacts the way contact creation and
// the step's touching pass do.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "physics/world/world.h"

namespace world_checks {

// Builds a fault message from a label and up to three indices, leaving out b and c when they are
// negative. For example, Where("body sim owner", 1, 3, 7) gives "body sim owner 1 3 7". A cached
// index of -1 or -2 passed as b or c therefore does not appear in the text.
inline std::string Where(const char* what, int a, int b = -1, int c = -1) {
  std::ostringstream s;
  s << what << " " << a;
  if (b >= 0) s << " " << b;
  if (c >= 0) s << " " << c;
  return s.str();
}

// Expected cached sim index of a body as a contact sim sees it.
inline int ExpectedSimIndex(const kpBody& body) {
  // Awake bodies are cached by their plain local index. Static bodies are cached as -2 -
  // localIndex, so static index 0 gives -2 and index 3 gives -5, which never clashes with -1 or an
  // awake index. A body in any other set gives -1.
  if (body.setIndex == kp_awakeSet) return body.localIndex;
  if (body.setIndex == kp_staticSet) return -2 - body.localIndex;
  return -1;
}

// Returns an empty string when every record is exactly where its owner says,
// else a description of the first fault found.
inline std::string CheckWorld(kpWorld* world) {
  // setCount also bounds each body's setIndex in the body pass below.
  const int setCount = world->solverSets.count;
  // Solver sets: every sim names a live owner that points back.
  for (int s = 0; s < setCount; ++s) {
    const kpSolverSet& set = world->solverSets.data[s];
    // A set whose stored index is -1 is a free slot and must hold no records of any kind.
    if (set.setIndex == -1) {
      if (set.bodySims.count || set.contactSims.count || set.jointSims.count || set.islandSims.count)
        return Where("free set holds records", s);
      continue;
    }
    // A live set's stored index must equal its position in solverSets.
    if (set.setIndex != s) return Where("set index", s);
    // Body states run parallel to body sims only in the awake set; every other set must keep none.
    if (s == kp_awakeSet && set.bodyStates.count != set.bodySims.count) return "awake states count";
    if (s != kp_awakeSet && set.bodyStates.count != 0) return Where("states outside awake set", s);
    for (int i = 0; i < set.bodySims.count; ++i) {
      int id = set.bodySims.data[i].bodyId;
      if (id < 0 || id >= world->bodies.count) return Where("body sim id", s, i);
      const kpBody& body = world->bodies.data[id];
      // Each body sim must name a live body whose id, set and local index all lead back to this
      // exact slot.
      if (body.id != id || body.setIndex != s || body.localIndex != i) return Where("body sim owner", s, i, id);
    }
    for (int i = 0; i < set.contactSims.count; ++i) {
      int id = set.contactSims.data[i].contactId;
      // Contact sims held in a solver set are outside the constraint graph, so their owner's
      // colorIndex must be -1. Awake contacts in graph colours are checked in the colour pass
      // instead.
      const kpContact& contact = world->contacts.data[id];
      if (contact.contactId != id || contact.setIndex != s || contact.colorIndex != -1 || contact.localIndex != i)
        return Where("contact sim owner", s, i, id);
    }
    // Joints follow the same rule as contacts: sims in a set are uncoloured.
    for (int i = 0; i < set.jointSims.count; ++i) {
      int id = set.jointSims.data[i].jointId;
      const kpJoint& joint = world->joints.data[id];
      if (joint.jointId != id || joint.setIndex != s || joint.colorIndex != -1 || joint.localIndex != i)
        return Where("joint sim owner", s, i, id);
    }
    for (int i = 0; i < set.islandSims.count; ++i) {
      // An island sim holds only the island id, so the island's set and local index must match
      // this slot.
      int id = set.islandSims.data[i];
      const kpIsland& island = world->islands.data[id];
      if (island.islandId != id || island.setIndex != s || island.localIndex != i)
        return Where("island owner", s, i, id);
    }
  }

  // The narrow phase's copies of the static and awake sims are current.
  for (int s : {int(kp_staticSet), int(kp_awakeSet)}) {
    // For the static and awake sets only, each narrow-phase copy must be byte-identical to what
    // kpWriteCollideBody produces from the sim at the same index.
    const kpArray<kpBodySim>& sims = world->solverSets.data[s].bodySims;
    const kpArray<kpCollideBody>& copies = s == kp_staticSet ? world->staticCollideBodies : world->awakeCollideBodies;
    if (copies.count != sims.count) return Where("collide copies count", s, copies.count);
    for (int i = 0; i < sims.count; ++i) {
      kpCollideBody expected;
      kpWriteCollideBody(&expected, sims.data[i]);
      if (memcmp(&expected, copies.data + i, sizeof(expected)) != 0) return Where("collide copy", s, i);
    }
  }

  // Graph colours: owners point back, and the colouring holds.
  for (int c = 0; c < KP_GRAPH_COLOR_COUNT; ++c) {
    // Each colour gathers every dynamic body its contacts and joints touch. Non-dynamic bodies are
    // not gathered, so they may appear in any number of constraints of one colour.
    const kpGraphColor& color = world->constraintGraph.colors[c];
    std::vector<int> dynamicBodies;
    for (int i = 0; i < color.contactSims.count; ++i) {
      int id = color.contactSims.data[i].contactId;
      const kpContact& contact = world->contacts.data[id];
      if (contact.contactId != id || contact.setIndex != kp_awakeSet || contact.colorIndex != c ||
          contact.localIndex != i)
        return Where("colour contact owner", c, i, id);
      // Both ends of a contact are gathered; only dynamic bodies are kept.
      for (int e = 0; e < 2; ++e) {
        int bodyId = contact.edges[e].bodyId;
        if (world->bodies.data[bodyId].type == kpDynamicBody) dynamicBodies.push_back(bodyId);
      }
    }
    for (int i = 0; i < color.jointSims.count; ++i) {
      int id = color.jointSims.data[i].jointId;
      const kpJoint& joint = world->joints.data[id];
      if (joint.jointId != id || joint.setIndex != kp_awakeSet || joint.colorIndex != c || joint.localIndex != i)
        return Where("colour joint owner", c, i, id);
      // A joint to its own body holds that body once.
      int ends = joint.edges[0].bodyId == joint.edges[1].bodyId ? 1 : 2;
      for (int e = 0; e < ends; ++e) {
        int bodyId = joint.edges[e].bodyId;
        if (world->bodies.data[bodyId].type == kpDynamicBody) dynamicBodies.push_back(bodyId);
      }
    }
    // The overflow colour holds constraints without the colouring rule, so only the owner checks
    // above apply to it.
    if (c == KP_OVERFLOW_INDEX) continue;
    std::set<int> unique(dynamicBodies.begin(), dynamicBodies.end());
    // A duplicate means one dynamic body sits in two constraints of the same colour.
    if (unique.size() != dynamicBodies.size()) return Where("dynamic body twice in colour", c);
    // The colour's body set must have exactly the gathered bodies' bits set. With 2 blocks, bits 0
    // to 127 are scanned.
    uint32_t bitCount = color.bodySet.blockCount * 64;
    for (uint32_t b = 0; b < bitCount; ++b) {
      if (kpGetBit(&color.bodySet, b) != (unique.count(int(b)) == 1)) return Where("colour bit", c, int(b));
    }
    // A gathered id at or past bitCount is not reached by the scan above, so each gathered id is
    // tested directly.
    for (int id : unique) {
      if (!kpGetBit(&color.bodySet, uint32_t(id))) return Where("colour bit missing", c, id);
    }
  }

  // Bodies: in a live set at their index, island membership exact.
  for (int id = 0; id < world->bodies.count; ++id) {
    const kpBody& body = world->bodies.data[id];
    // An id of -1 marks a freed body slot, which is skipped.
    if (body.id == -1) continue;
    if (body.id != id) return Where("body id", id);
    if (body.setIndex < 0 || body.setIndex >= setCount || world->solverSets.data[body.setIndex].setIndex == -1)
      return Where("body set", id);
    const kpSolverSet& set = world->solverSets.data[body.setIndex];
    if (body.localIndex < 0 || body.localIndex >= set.bodySims.count || set.bodySims.data[body.localIndex].bodyId != id)
      return Where("body local index", id);
    // Bodies in sets below kp_awakeSet must have no island. Bodies in the awake set or any later
    // set must have one, at the recorded islandIndex.
    bool hasIsland = body.setIndex >= kp_awakeSet;
    if (hasIsland != (body.islandId != -1)) return Where("body island presence", id);
    if (hasIsland) {
      const kpIsland& island = world->islands.data[body.islandId];
      if (island.islandId != body.islandId || island.setIndex != body.setIndex ||
          body.islandIndex >= island.bodyIds.count || island.bodyIds.data[body.islandIndex] != id)
        return Where("body island", id);
    }
    // Contact list: keys link back and forth, the count matches.
    int count = 0;
    int prev = -1;
    // A key is contactId * 2 + edge index, as MakeContact builds it: key >> 1 picks the contact
    // and key & 1 the edge. For example, key 7 is contact 3, edge 1. Each hop checks that prevKey
    // names the key just left, which proves the links run both ways.
    for (int key = body.headContactKey; key != -1;) {
      const kpContact& contact = world->contacts.data[key >> 1];
      const kpContactEdge& edge = contact.edges[key & 1];
      if (contact.contactId == -1 || edge.bodyId != id || edge.prevKey != prev) return Where("contact list", id);
      prev = key;
      key = edge.nextKey;
      ++count;
    }
    // The walked length must equal the body's stored contact count.
    if (count != body.contactCount) return Where("contact count", id);
    count = 0;
    prev = -1;
    // Joint lists use the same key encoding and the same back-link checks.
    for (int key = body.headJointKey; key != -1;) {
      const kpJoint& joint = world->joints.data[key >> 1];
      const kpJointEdge& edge = joint.edges[key & 1];
      if (joint.jointId == -1 || edge.bodyId != id || edge.prevKey != prev) return Where("joint list", id);
      prev = key;
      key = edge.nextKey;
      ++count;
    }
    if (count != body.jointCount) return Where("joint count", id);
  }

  // Contacts: found at their named place, cached body indices current, island exact.
  for (int id = 0; id < world->contacts.count; ++id) {
    kpContact* contact = world->contacts.data + id;
    if (contact->contactId == -1) continue;
    // kpGetContactSim finds the sim from the contact's own set, colour and local index. The sim
    // found there must carry this contact's id.
    const kpContactSim* sim = kpGetContactSim(world, contact);
    if (sim->contactId != id) return Where("contact sim", id);
    const kpBody& bodyA = world->bodies.data[contact->edges[0].bodyId];
    const kpBody& bodyB = world->bodies.data[contact->edges[1].bodyId];
    // Cached body indices must follow ExpectedSimIndex. Any move of a body between sets, or within
    // the awake array, must update every contact sim that touches it.
    if (sim->bodySimIndexA != ExpectedSimIndex(bodyA) || sim->bodySimIndexB != ExpectedSimIndex(bodyB))
      return Where("contact cached body index", id, sim->bodySimIndexA, sim->bodySimIndexB);
    // An islandId of -1 means the contact belongs to no island. Otherwise the island's contact
    // edge at islandIndex must name this contact.
    if (contact->islandId != -1) {
      const kpIsland& island = world->islands.data[contact->islandId];
      if (contact->islandIndex >= island.contactEdges.count || island.contactEdges.data[contact->islandIndex].id != id)
        return Where("contact island", id);
    }
  }
  // Joints get the same sim and island checks as contacts.
  for (int id = 0; id < world->joints.count; ++id) {
    kpJoint* joint = world->joints.data + id;
    if (joint->jointId == -1) continue;
    if (kpGetJointSim(world, joint)->jointId != id) return Where("joint sim", id);
    if (joint->islandId != -1) {
      const kpIsland& island = world->islands.data[joint->islandId];
      if (joint->islandIndex >= island.jointEdges.count || island.jointEdges.data[joint->islandIndex].id != id)
        return Where("joint island", id);
    }
  }
  // This is the reverse direction: every island entry must point at a record that points back.
  // Together with the passes above, island membership is exact both ways.
  for (int id = 0; id < world->islands.count; ++id) {
    const kpIsland& island = world->islands.data[id];
    if (island.islandId == -1) continue;
    for (int i = 0; i < island.bodyIds.count; ++i) {
      const kpBody& body = world->bodies.data[island.bodyIds.data[i]];
      if (body.islandId != id || body.islandIndex != i) return Where("island body", id, i);
    }
    for (int i = 0; i < island.contactEdges.count; ++i) {
      const kpContact& contact = world->contacts.data[island.contactEdges.data[i].id];
      if (contact.islandId != id || contact.islandIndex != i) return Where("island contact", id, i);
    }
    for (int i = 0; i < island.jointEdges.count; ++i) {
      const kpJoint& joint = world->joints.data[island.jointEdges.data[i].id];
      if (joint.islandId != id || joint.islandIndex != i) return Where("island joint", id, i);
    }
  }
  // An empty string means no fault was found.
  return "";
}

// A non-touching contact between two shapes, placed as contact creation places it.
inline kpContact* MakeContact(kpWorld* world, int shapeIdA, int shapeIdB) {
  // MakeContact builds only the bookkeeping: contact record, body list links, pair key and sim,
  // with no manifold. Touch is used afterwards to make the contact touching.
  const kpShape& shapeA = world->shapes.data[shapeIdA];
  const kpShape& shapeB = world->shapes.data[shapeIdB];
  kpBody* bodyA = world->bodies.data + shapeA.bodyId;
  kpBody* bodyB = world->bodies.data + shapeB.bodyId;
  // The contact goes in the awake set if either body is awake; otherwise it goes in the disabled
  // set.
  int setIndex = bodyA->setIndex == kp_awakeSet || bodyB->setIndex == kp_awakeSet ? kp_awakeSet : kp_disabledSet;
  kpSolverSet* set = world->solverSets.data + setIndex;

  // A fresh id equal to the current count grows the array by one zeroed record. A reused id keeps
  // its old record, whose generation is bumped below.
  int id = kpAllocId(&world->contactIdPool);
  if (id == world->contacts.count) kpArray_AddZeroed(world->contacts);
  kpContact* contact = world->contacts.data + id;
  // localIndex is read before the sim is appended at the end, so it equals the new sim's index.
  contact->localIndex = set->contactSims.count;
  contact->generation += 1;
  contact->contactId = id;
  contact->setIndex = setIndex;
  contact->colorIndex = -1;
  contact->islandId = -1;
  contact->islandIndex = -1;
  contact->shapeIdA = shapeIdA;
  contact->shapeIdB = shapeIdB;
  contact->flags = 0;
  if (shapeA.enableContactEvents || shapeB.enableContactEvents) contact->flags |= kp_contactEnableContactEvents;

  kpBody* bodies[2] = {bodyA, bodyB};
  // Each edge is pushed onto the front of its body's list: prevKey is -1, nextKey is the old head,
  // and the old head's prevKey becomes the new key. Contact 5 gets keys 10 and 11. If both shapes
  // share one body, both edges join that body's list and contactCount rises by 2.
  for (int e = 0; e < 2; ++e) {
    kpBody* body = bodies[e];
    int key = id * 2 + e;
    contact->edges[e] = {body->id, -1, body->headContactKey};
    if (body->headContactKey != -1) {
      world->contacts.data[body->headContactKey >> 1].edges[body->headContactKey & 1].prevKey = key;
    }
    body->headContactKey = key;
    body->contactCount += 1;
  }
  // The shape pair is recorded in the broad phase's pair set, as contact creation records it.
  kpAddKey(&world->broadPhase.pairSet, kpShapePairKey(shapeIdA, shapeIdB));

  // The sim is appended zeroed. Its cached body indices follow the same ExpectedSimIndex rule that
  // CheckWorld verifies, and simFlags starts as a copy of the contact flags.
  kpContactSim* sim = kpArray_AddZeroed(set->contactSims);
  sim->contactId = id;
  sim->bodySimIndexA = ExpectedSimIndex(*bodyA);
  sim->bodySimIndexB = ExpectedSimIndex(*bodyB);
  sim->shapeIdA = shapeIdA;
  sim->shapeIdB = shapeIdB;
  sim->simFlags = contact->flags;
  return contact;
}

// Makes an awake non-touching contact touch, as the step's touching pass does.
inline void Touch(kpWorld* world, kpContact* contact) {
  // This requires a contact in the awake set that is still uncoloured. It is flagged touching
  // before kpLinkContact runs.
  contact->flags |= kp_contactTouchingFlag;
  kpLinkContact(world, contact);
  kpSolverSet* awake = world->solverSets.data + kp_awakeSet;
  int localIndex = contact->localIndex;
  // The sim is updated in place in the awake set's array before kpAddContactToGraph is called. It
  // is removed from that array only after the call.
  kpContactSim* sim = awake->contactSims.data + localIndex;
  sim->simFlags |= kp_simTouchingFlag;
  // One manifold point gives the sim a touching manifold.
  sim->manifold.pointCount = 1;
  kpAddContactToGraph(world, sim, contact);
  // The removal swaps the last sim into localIndex. When a move is reported, that sim's contact
  // gets its new localIndex. For example, with 5 sims, removing index 1 moves sim 4 to 1, and its
  // contact's localIndex becomes 1.
  if (kpArray_RemoveSwap(awake->contactSims, localIndex)) {
    world->contacts.data[awake->contactSims.data[localIndex].contactId].localIndex = localIndex;
  }
}

}  // namespace world_checks
