/*
 * Checks how the constraint graph sorts contacts and joints into colours so that, outside the
 * overflow colour, no dynamic body appears twice in one colour. The GraphTest fixture gives each
 * test its own world. It adds bare contact and joint records through the same graph calls the step
 * uses, taking ids from the world's pools. Removal reads the colour and slot that the add stored
 * on the owner, so it has to run before the id is freed. ExpectColoringHolds cross-checks owners,
 * slots, body uniqueness and body bits, and separate tests cover the capacity split at creation
 * and the debug colour lookup.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "physics/world/constraint_graph.h"
#include "physics/kp.h"
#include "physics/world/world.h"

namespace {

class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kpWorldDef def = kpDefaultWorldDef();
    worldId = kpCreateWorld(&def);
    world = kpGetWorldFromId(worldId);
  }
  void TearDown() override { kpDestroyWorld(worldId); }

  // Public body ids are one-based in index1, so subtracting one gives the slot in world->bodies
  // that the graph calls expect.
  int Body(kpBodyType type) {
    kpBodyDef def = kpDefaultBodyDef();
    def.type = type;
    return kpCreateBody(worldId, &def).index1 - 1;
  }

  // A bare contact record between two bodies, added to the graph as the step
  // adds one that starts touching. Returns the contact id.
  int AddContact(int bodyIdA, int bodyIdB) {
    int id = kpAllocId(&world->contactIdPool);
    // A reused id already has a slot, so only an id equal to the count is new and gets one zeroed
    // record appended.
    if (id == world->contacts.count) kpArray_AddZeroed(world->contacts);
    kpContact* contact = world->contacts.data + id;
    contact->edges[0].bodyId = bodyIdA;
    contact->edges[1].bodyId = bodyIdB;
    contact->contactId = id;
    contact->setIndex = kp_awakeSet;
    // Only contactId is filled in, and that is what lets ExpectColoringHolds map a graph record
    // back to its owner.
    kpContactSim sim = {};
    sim.contactId = id;
    kpAddContactToGraph(world, &sim, contact);
    return id;
  }
  void RemoveContact(int id) {
    kpContact* contact = world->contacts.data + id;
    // The add wrote colorIndex and localIndex onto the contact, and a later removal may have
    // rewritten localIndex after moving this record.
    kpRemoveContactFromGraph(world, contact->edges[0].bodyId, contact->edges[1].bodyId, contact->colorIndex,
                             contact->localIndex);
    contact->contactId = -1;
    kpFreeId(&world->contactIdPool, id);
  }
  int AddJoint(int bodyIdA, int bodyIdB) {
    int id = kpAllocId(&world->jointIdPool);
    if (id == world->joints.count) kpArray_AddZeroed(world->joints);
    kpJoint* joint = world->joints.data + id;
    joint->edges[0].bodyId = bodyIdA;
    joint->edges[1].bodyId = bodyIdB;
    joint->jointId = id;
    joint->setIndex = kp_awakeSet;
    // The graph returns the joint's new record, and its jointId is pointed back at the owner in
    // the same way as the contact sim's.
    kpCreateJointInGraph(world, joint)->jointId = id;
    return id;
  }
  void RemoveJoint(int id) {
    kpJoint* joint = world->joints.data + id;
    kpRemoveJointFromGraph(world, joint->edges[0].bodyId, joint->edges[1].bodyId, joint->colorIndex, joint->localIndex);
    joint->jointId = -1;
    kpFreeId(&world->jointIdPool, id);
  }
  int ContactColor(int id) { return world->contacts.data[id].colorIndex; }

  // Within colours 0..22 no dynamic body belongs to two constraints, the body
  // bits are exactly the dynamic bodies there, and every owner names its slot.
  void ExpectColoringHolds() {
    for (int c = 0; c < KP_GRAPH_COLOR_COUNT; ++c) {
      const kpGraphColor& color = world->constraintGraph.colors[c];
      std::vector<int> dynamicBodies;
      for (int i = 0; i < color.contactSims.count; ++i) {
        const kpContact& contact = world->contacts.data[color.contactSims.data[i].contactId];
        ASSERT_EQ(contact.colorIndex, c);
        ASSERT_EQ(contact.localIndex, i);
        for (const kpContactEdge& edge : contact.edges) {
          if (world->bodies.data[edge.bodyId].type == kpDynamicBody) dynamicBodies.push_back(edge.bodyId);
        }
      }
      for (int i = 0; i < color.jointSims.count; ++i) {
        const kpJoint& joint = world->joints.data[color.jointSims.data[i].jointId];
        ASSERT_EQ(joint.colorIndex, c);
        ASSERT_EQ(joint.localIndex, i);
        for (const kpJointEdge& edge : joint.edges) {
          if (world->bodies.data[edge.bodyId].type == kpDynamicBody) dynamicBodies.push_back(edge.bodyId);
        }
      }
      // Overflow takes whatever the regular colours refuse, so a body may repeat there, and it has
      // no body bits to compare.
      if (c == KP_OVERFLOW_INDEX) continue;
      std::set<int> unique(dynamicBodies.begin(), dynamicBodies.end());
      ASSERT_EQ(unique.size(), dynamicBodies.size()) << "colour " << c;
      // Every bit in the allocated blocks is compared, so a bit left behind by a removal, or one
      // set for a static or kinematic body, fails here.
      for (uint32_t b = 0; b < color.bodySet.blockCount * 64; ++b) {
        ASSERT_EQ(kpGetBit(&color.bodySet, b), unique.count(int(b)) == 1) << "colour " << c << " bit " << b;
      }
    }
  }

  kpWorldId worldId;
  kpWorld* world;
};

TEST(GraphCreation, ContactCapacitiesFollowTheExpectedCount) {
  kpConstraintGraph graph;
  kpCapacity capacity = {};
  capacity.contactCount = 4096;
  capacity.dynamicBodyCount = 100;
  kpCreateGraph(&graph, &capacity);
  // With 4096 contacts the first ten colours get shrinking shares, colours 10 to 18 the floor of
  // 16, and the last four multiples of 51. The 100 bodies need two 64-bit blocks per colour.
  const int expected[23] = {651, 586, 521, 456, 390, 325, 260, 195, 130, 65,  16, 16,
                            16,  16,  16,  16,  16,  16,  16,  51,  102, 153, 204};
  for (int i = 0; i < 23; ++i) {
    EXPECT_EQ(graph.colors[i].contactSims.capacity, expected[i]) << i;
    EXPECT_EQ(graph.colors[i].bodySet.blockCount, 2u) << i;  // 100 bits
  }
  EXPECT_EQ(graph.colors[23].contactSims.capacity, 0);
  EXPECT_EQ(graph.colors[23].bodySet.bits, nullptr);
  kpDestroyGraph(&graph);

  // With a zero capacity every regular colour falls back to 16 contact slots and one bit block.
  capacity = {};
  kpCreateGraph(&graph, &capacity);
  for (int i = 0; i < 23; ++i) {
    EXPECT_EQ(graph.colors[i].contactSims.capacity, 16);
    EXPECT_EQ(graph.colors[i].bodySet.blockCount, 1u);
  }
  kpDestroyGraph(&graph);
}

TEST_F(GraphTest, ConstraintsWithOneDynamicBodyFillColoursFromTheTop) {
  int ground = Body(kpStaticBody);
  int box = Body(kpDynamicBody);
  // Each contact claims only the box's bit, so 22 of them take colours 22 down to 1, and colour 0
  // is not used for them.
  for (int k = 22; k >= 1; --k) EXPECT_EQ(ContactColor(AddContact(ground, box)), k);
  EXPECT_EQ(ContactColor(AddContact(box, ground)), KP_OVERFLOW_INDEX);
  // A kinematic body counts as not dynamic; two non-dynamic bodies overflow.
  int mover = Body(kpKinematicBody);
  int other = Body(kpDynamicBody);
  // The kinematic body takes no bit, so only the fresh dynamic body decides, and the joint lands
  // in the top colour.
  EXPECT_EQ(world->joints.data[AddJoint(mover, other)].colorIndex, 22);
  EXPECT_EQ(world->joints.data[AddJoint(mover, ground)].colorIndex, KP_OVERFLOW_INDEX);
  ExpectColoringHolds();
}

TEST_F(GraphTest, ABusyPairOverflowsWithoutSettingBits) {
  int a = Body(kpDynamicBody);
  int b = Body(kpDynamicBody);
  // Each partner is fresh, so the k-th contact on a fills colours from the bottom and lands in
  // colour k.
  for (int k = 0; k < 20; ++k) EXPECT_EQ(ContactColor(AddContact(a, Body(kpDynamicBody))), k);
  int overflow = AddContact(a, b);
  // Colours 20 to 22 hold neither a nor b, yet the pair overflows, so constraints between two
  // dynamic bodies are placed only in colours 0 to 19.
  EXPECT_EQ(ContactColor(overflow), KP_OVERFLOW_INDEX);
  for (int k = 0; k < 23; ++k) EXPECT_FALSE(kpGetBit(&world->constraintGraph.colors[k].bodySet, uint32_t(b)));
  ExpectColoringHolds();
}

TEST_F(GraphTest, RemovalMovesTheLastRecordAndFixesItsOwner) {
  int ground = Body(kpStaticBody);
  std::vector<int> bodies;
  for (int i = 0; i < 3; ++i) bodies.push_back(Body(kpDynamicBody));
  int c0 = AddContact(ground, bodies[0]);
  int c1 = AddContact(ground, bodies[1]);
  int c2 = AddContact(ground, bodies[2]);
  ASSERT_EQ(ContactColor(c2), 22);
  RemoveContact(c0);
  // Removing slot 0 moves the last record, c2, into it and rewrites c2's localIndex, while c1
  // stays at 1.
  EXPECT_EQ(world->contacts.data[c2].localIndex, 0);
  EXPECT_EQ(world->contacts.data[c1].localIndex, 1);
  // c1 is now last, so removing it only shrinks the count from 2 to 1.
  RemoveContact(c1);
  EXPECT_EQ(world->constraintGraph.colors[22].contactSims.count, 1);
  EXPECT_EQ(world->contacts.data[c2].localIndex, 0);
  ExpectColoringHolds();
}

TEST_F(GraphTest, BodiesBeyondTheBitSetGrowIt) {
  std::vector<int> bodies;
  for (int i = 0; i < 200; ++i) bodies.push_back(Body(kpDynamicBody));
  ASSERT_EQ(world->constraintGraph.colors[0].bodySet.blockCount, 1u);
  AddContact(bodies[198], bodies[199]);
  // Bit 199 lies past the first block, and four blocks (256 bits) cover it.
  EXPECT_EQ(world->constraintGraph.colors[0].bodySet.blockCount, 4u);
  EXPECT_TRUE(kpGetBit(&world->constraintGraph.colors[0].bodySet, 199));
}

TEST_F(GraphTest, RandomConstraintSetsKeepEveryColourIndependent) {
  std::mt19937 rng(20240611);
  std::vector<int> bodies;
  // Bodies 0, 5, …, 35 are static and 7, 14, 21, 28 kinematic, which leaves 28 dynamic. Random
  // pairs repeat, and pairs with no dynamic body overflow.
  for (int i = 0; i < 40; ++i)
    bodies.push_back(Body(i % 5 == 0 ? kpStaticBody : (i % 7 == 0 ? kpKinematicBody : kpDynamicBody)));
  std::vector<int> contacts;
  std::vector<int> joints;
  int rounds = 3000;
#ifdef KESTU_SANITIZE
  rounds = 600;
#endif
  for (int round = 0; round < rounds; ++round) {
    // Actions 0–3 add a contact, 4–5 add a joint, 6–7 remove a contact and 8–9 remove a joint.
    // With no contacts every round adds one, and with no joints a removal round adds a joint.
    uint32_t action = rng() % 10;
    if (action < 4 || contacts.empty()) {
      int a = bodies[rng() % bodies.size()];
      int b = bodies[rng() % bodies.size()];
      if (a != b) contacts.push_back(AddContact(a, b));
    } else if (action < 6 || joints.empty()) {
      int a = bodies[rng() % bodies.size()];
      int b = bodies[rng() % bodies.size()];
      if (a != b) joints.push_back(AddJoint(a, b));
    } else if (action < 8) {
      size_t k = rng() % contacts.size();
      RemoveContact(contacts[k]);
      contacts[k] = contacts.back();
      contacts.pop_back();
    } else {
      size_t k = rng() % joints.size();
      RemoveJoint(joints[k]);
      joints[k] = joints.back();
      joints.pop_back();
    }
    if (round % 50 == 0) {
      ExpectColoringHolds();
      // A failed ASSERT inside the helper only returns from the helper, so the test stops itself
      // here.
      if (HasFatalFailure()) return;
    }
  }
  ExpectColoringHolds();
  // Adds of each kind come twice as often as removals, so by the end the overflow colour is
  // expected to hold contacts.
  EXPECT_GT(world->constraintGraph.colors[KP_OVERFLOW_INDEX].contactSims.count, 0);
}

TEST(GraphColors, DebugColoursByIndex) {
  // Indexes 0 and 22 are the first and last regular colours, and 23 is the one past them.
  EXPECT_EQ(kpGetGraphColor(0), 0xFF0000u);
  EXPECT_EQ(kpGetGraphColor(22), 0xF0E68Cu);
  EXPECT_EQ(kpGetGraphColor(23), 0xC0C0C0u);
}

}  // namespace
