// Contacts: the registry's shape order and functions, material mixing, and
// the life cycle from creation through updates to destruction.
#include <gtest/gtest.h>

#include <cstring>

#include "physics/world/broad_phase_pairs.h"
#include "physics/kp.h"
#include "physics/world/world.h"
#include "tests/physics/world/world_checks.h"

namespace {

// Floats are compared by bit pattern, so mixed values must match exactly, down to the sign of
// zero.
uint32_t Bits(float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  return u;
}

// Owns one default world and destroys it on scope exit, so a loop can build a fresh world for each
// case.
struct ContactWorld {
  kpWorldId worldId;
  kpWorld* world;
  ContactWorld() {
    kpWorldDef def = kpDefaultWorldDef();
    worldId = kpCreateWorld(&def);
    world = kpGetWorldFromId(worldId);
  }
  ~ContactWorld() { kpDestroyWorld(worldId); }

  kpBodyId AddBody(kpBodyType type, kpVec2 position, bool awake = true) {
    kpBodyDef def = kpDefaultBodyDef();
    def.type = type;
    def.position = position;
    def.isAwake = awake;
    return kpCreateBody(worldId, &def);
  }

  // One shape of the given type, its geometry centred on the body origin.
  kpShape* AddShape(kpBodyId bodyId, int type, const kpShapeDef& def) {
    kpShapeId id = kp_nullShapeId;
    switch (type) {
      case kpCircleShape: {
        kpCircle circle = {{0.0f, 0.0f}, 0.3f};
        id = kpCreateCircleShape(bodyId, &def, &circle);
        break;
      }
      case kpCapsuleShape: {
        kpCapsule capsule = {{-0.3f, 0.0f}, {0.3f, 0.0f}, 0.2f};
        id = kpCreateCapsuleShape(bodyId, &def, &capsule);
        break;
      }
      case kpSegmentShape: {
        kpSegment segment = {{-1.0f, 0.0f}, {1.0f, 0.0f}};
        id = kpCreateSegmentShape(bodyId, &def, &segment);
        break;
      }
      case kpPolygonShape: {
        kpPolygon box = kpMakeBox(0.3f, 0.3f);
        id = kpCreatePolygonShape(bodyId, &def, &box);
        break;
      }
      default: {
        // The segment runs from (1, 0) to (-1, 0) between ghost points, which puts its colliding
        // side above it, where the tests place the other shape.
        kpChainSegment chain = {{2.0f, 0.0f}, {{1.0f, 0.0f}, {-1.0f, 0.0f}}, {-2.0f, 0.0f}, -1};
        id = kpCreateChainSegmentShape(bodyId, &def, &chain);
        break;
      }
    }
    // Shape ids are one-based in index1, so the array slot is index1 - 1.
    return world->shapes.data + (id.index1 - 1);
  }

  // Counts the ids handed out minus those back in the free list.
  int LiveContacts() const { return world->contactIdPool.nextIndex - world->contactIdPool.freeCount; }
  kpContact* Contact(int id) { return world->contacts.data + id; }
  // The sim is stored apart from the contact, so it is looked up through the world on every call.
  kpContactSim* Sim(int id) { return kpGetContactSim(world, Contact(id)); }

  // The narrow phase's call for one contact.
  bool Update(int id) {
    kpContact* contact = Contact(id);
    kpShape* shapeA = world->shapes.data + contact->shapeIdA;
    kpShape* shapeB = world->shapes.data + contact->shapeIdB;
    kpBody* bodyA = world->bodies.data + shapeA->bodyId;
    kpBody* bodyB = world->bodies.data + shapeB->bodyId;
    kpTransform xfA = kpGetBodyTransformQuick(world, bodyA);
    kpTransform xfB = kpGetBodyTransformQuick(world, bodyB);
    kpVec2 offsetA = kpRotateVector(xfA.q, kpGetBodySim(world, bodyA)->localCenter);
    kpVec2 offsetB = kpRotateVector(xfB.q, kpGetBodySim(world, bodyB)->localCenter);
    return kpUpdateContact(world, Sim(id), shapeA, xfA, offsetA, shapeB, xfB, offsetB);
  }

  // Only the body sim's transform and centre change, and the broad phase is not told. Update reads
  // the pose straight from the sim, so that is enough here.
  void MoveBody(kpBodyId bodyId, kpVec2 position) {
    kpBody* body = world->bodies.data + (bodyId.index1 - 1);
    kpBodySim* sim = kpGetBodySim(world, body);
    sim->transform.p = position;
    sim->center = kpTransformPoint(sim->transform, sim->localCenter);
  }
};

// Which type the registry keeps as shape A, by [first type][second type];
// -1 where the types never collide.
constexpr int kPrimaryType[5][5] = {
    {0, 1, 2, 3, 4}, {1, 1, 2, 3, 4}, {2, 2, -1, 2, -1}, {3, 3, 2, 3, 4}, {4, 4, -1, 4, -1},
};

TEST(Contact, RegistryOrdersTheShapesAndComputesTheirManifold) {
  for (int first = 0; first < 5; ++first) {
    for (int second = 0; second < 5; ++second) {
      ContactWorld w;
      kpShapeDef def = kpDefaultShapeDef();
      // Lines lie below the other shape, on the side a chain segment collides on.
      bool firstLine = first == kpSegmentShape || first == kpChainSegmentShape;
      bool secondLine = second == kpSegmentShape || second == kpChainSegmentShape;
      // The first shape goes low unless only the second is a line, so a line always lies below. A
      // 0.15 gap keeps a 0.3 shape overlapping a line, and two solids of size 0.3 sit 0.4 apart.
      bool firstLow = firstLine || !secondLine;
      float height = firstLine || secondLine ? 0.15f : 0.4f;
      kpShape* a = w.AddShape(w.AddBody(kpDynamicBody, {0.0f, firstLow ? 0.0f : height}), first, def);
      kpShape* b = w.AddShape(w.AddBody(kpDynamicBody, {0.0f, firstLow ? height : 0.0f}), second, def);
      // kpCanCollide must agree with the -1 entries of the table.
      EXPECT_EQ(kpCanCollide(first, second), kPrimaryType[first][second] != -1);

      // The shapes are passed in loop order, and the registry may swap them.
      kpCreateContact(w.world, a, b);
      if (kPrimaryType[first][second] == -1) {
        EXPECT_EQ(w.LiveContacts(), 0) << first << " " << second;
        continue;
      }
      ASSERT_EQ(w.LiveContacts(), 1) << first << " " << second;
      kpContact* contact = w.Contact(0);
      const kpShape& shapeA = w.world->shapes.data[contact->shapeIdA];
      const kpShape& shapeB = w.world->shapes.data[contact->shapeIdB];
      EXPECT_EQ(shapeA.type, kPrimaryType[first][second]) << first << " " << second;
      EXPECT_EQ(w.Sim(0)->shapeIdA, contact->shapeIdA);

      // The function matches the stored order: the normal points from A's body to B's.
      ASSERT_TRUE(w.Update(0)) << first << " " << second;
      kpVec2 pA = kpGetBodyTransform(w.world, shapeA.bodyId).p;
      kpVec2 pB = kpGetBodyTransform(w.world, shapeB.bodyId).p;
      const kpManifold& manifold = w.Sim(0)->manifold;
      EXPECT_GT(manifold.pointCount, 0);
      // A positive dot product with the offset from A's body to B's shows the manifold follows the
      // stored order, not the order passed in.
      EXPECT_GT(kpDot(manifold.normal, kpSub(pB, pA)), 0.0f) << first << " " << second;
    }
  }
}

float g_lastFrictionArgs[2];
uint64_t g_lastMaterialIds[2];
float RecordingFriction(float frictionA, uint64_t idA, float frictionB, uint64_t idB) {
  g_lastFrictionArgs[0] = frictionA;
  g_lastFrictionArgs[1] = frictionB;
  g_lastMaterialIds[0] = idA;
  g_lastMaterialIds[1] = idB;
  // A fixed result unlike any mixing rule shows that the callback ran.
  return 0.25f;
}
// Keeps the smaller value, so 0.9 and 0.4 mix to 0.4.
float MinRestitution(float a, uint64_t, float b, uint64_t) { return a < b ? a : b; }

TEST(Contact, MaterialsMixAtCreationAndUpdate) {
  struct Case {
    kpSurfaceMaterial a, b;
    uint32_t friction;
    float restitution, rollingResistance, tangentSpeed;
  };
  // Shape A is the polygon (radius 0), shape B the circle (radius 0.3).
  const Case cases[] = {
      {{0.6f, 0.0f, 0.0f, 0.0f, 0, 0}, {0.6f, 0.5f, 0.0f, 0.0f, 0, 0}, 0x3F19999A, 0.5f, 0.0f, 0.0f},
      {{0.5f, 0.5f, 0.0f, 1.0f, 0, 0}, {0.0f, 0.0f, 0.0f, 2.0f, 0, 0}, 0x00000000, 0.5f, 0.0f, 3.0f},
      {{0.4f, 0.2f, 0.0f, 0.0f, 0, 0},
       {0.9f, 0.3f, 0.1f, 0.0f, 0, 0},
       Bits(kpSqrt(0.4f * 0.9f)),
       0.3f,
       0.1f * 0.3f,
       0.0f},
  };
  // Case one: restitutions 0 and 0.5 give 0.5. Case two: a friction of 0 makes the product zero,
  // restitutions 0.5 and 0 give 0.5, and tangent speeds 1 and 2 add to 3. Case three: friction is
  // the square root of 0.4 * 0.9, restitution is the larger 0.3, and rolling resistance is 0.1
  // times 0.3.
  for (const Case& c : cases) {
    ContactWorld w;
    kpShapeDef def = kpDefaultShapeDef();
    def.material = c.a;
    kpShape* polygon = w.AddShape(w.AddBody(kpStaticBody, {0.0f, 0.0f}), kpPolygonShape, def);
    def.material = c.b;
    kpShape* circle = w.AddShape(w.AddBody(kpDynamicBody, {0.0f, 0.5f}), kpCircleShape, def);
    // The circle is passed first, yet the polygon must become shape A.
    kpCreateContact(w.world, circle, polygon);
    ASSERT_EQ(w.Contact(0)->shapeIdA, polygon->id);
    // Friction and restitution are mixed both at creation and at the update. Rolling resistance
    // and tangent speed are checked only after the update.
    EXPECT_EQ(Bits(w.Sim(0)->friction), c.friction);
    EXPECT_EQ(w.Sim(0)->restitution, c.restitution);
    ASSERT_TRUE(w.Update(0));
    EXPECT_EQ(Bits(w.Sim(0)->friction), c.friction);
    EXPECT_EQ(w.Sim(0)->restitution, c.restitution);
    EXPECT_EQ(w.Sim(0)->rollingResistance, c.rollingResistance);
    EXPECT_EQ(w.Sim(0)->tangentSpeed, c.tangentSpeed);
  }

  // The world's callbacks replace the rules and see shape A's values first.
  ContactWorld w;
  kpWorld_SetFrictionCallback(w.worldId, RecordingFriction);
  kpWorld_SetRestitutionCallback(w.worldId, MinRestitution);
  kpShapeDef def = kpDefaultShapeDef();
  def.material = {0.7f, 0.9f, 0.0f, 0.0f, 11, 0};
  kpShape* circle = w.AddShape(w.AddBody(kpDynamicBody, {0.0f, 0.5f}), kpCircleShape, def);
  def.material = {0.2f, 0.4f, 0.0f, 0.0f, 22, 0};
  kpShape* polygon = w.AddShape(w.AddBody(kpStaticBody, {0.0f, 0.0f}), kpPolygonShape, def);
  // The polygon becomes A here too, so the friction callback sees 0.2 with id 22 first and 0.7
  // with id 11 second.
  kpCreateContact(w.world, circle, polygon);
  EXPECT_EQ(w.Sim(0)->friction, 0.25f);
  EXPECT_EQ(w.Sim(0)->restitution, 0.4f);
  EXPECT_EQ(g_lastFrictionArgs[0], 0.2f);
  EXPECT_EQ(g_lastFrictionArgs[1], 0.7f);
  EXPECT_EQ(g_lastMaterialIds[0], 22u);
  EXPECT_EQ(g_lastMaterialIds[1], 11u);
}

bool g_disableContacts = false;
bool PreSolve(kpShapeId, kpShapeId, kpManifold* manifold, void*) {
  // Emptying the manifold is what makes the update report no touch.
  if (g_disableContacts) manifold->pointCount = 0;
  return true;  // ignored: only the point count speaks
}

TEST(Contact, LifeCycleFromCreationThroughUpdates) {
  ContactWorld w;
  kpWorld_SetPreSolveCallback(w.worldId, PreSolve, nullptr, nullptr);
  // A tilted ground, and a ball whose circle sits off its body origin, so
  // that rotations and centre offsets all show in the manifold.
  const float tilt = 0.2f;
  kpBodyDef groundBodyDef = kpDefaultBodyDef();
  groundBodyDef.rotation = kpMakeRot(tilt);
  kpBodyId groundId = kpCreateBody(w.worldId, &groundBodyDef);
  kpShapeDef groundDef = kpDefaultShapeDef();
  kpPolygon slab = kpMakeBox(1.0f, 0.3f);
  kpShape* ground = w.world->shapes.data + (kpCreatePolygonShape(groundId, &groundDef, &slab).index1 - 1);
  kpShapeDef ballDef = kpDefaultShapeDef();
  ballDef.enableContactEvents = true;
  ballDef.enableHitEvents = true;
  ballDef.enablePreSolveEvents = true;
  // The circle sits 0.1 right of the body origin, so its centre is at (0, 0.6) in the world.
  kpBodyId ballId = w.AddBody(kpDynamicBody, {-0.1f, 0.6f});
  kpCircle circle = {{0.1f, 0.0f}, 0.3f};
  kpShape* ball = w.world->shapes.data + (kpCreateCircleShape(ballId, &ballDef, &circle).index1 - 1);

  // The pair pass finds the overlapping boxes and creates the contact.
  kpUpdateBroadPhasePairs(w.world);
  ASSERT_EQ(w.LiveContacts(), 1);
  kpContact* contact = w.Contact(0);
  EXPECT_EQ(contact->shapeIdA, ground->id);
  EXPECT_EQ(contact->shapeIdB, ball->id);
  EXPECT_EQ(contact->setIndex, kp_awakeSet);
  // The contact is awake but has no colour or island before its first touching update.
  EXPECT_EQ(contact->colorIndex, -1);
  EXPECT_EQ(contact->islandId, -1);
  EXPECT_EQ(contact->generation, 1u);
  // Hit and pre-solve settings are not kept in the contact's flags; they appear in the sim flags
  // below and once the contact touches.
  EXPECT_EQ(contact->flags, uint32_t(kp_contactEnableRecycling | kp_contactEnableContactEvents));
  const kpBody& groundBody = w.world->bodies.data[groundId.index1 - 1];
  const kpBody& ballBody = w.world->bodies.data[ballId.index1 - 1];
  // Both body lists start at this contact. The keys differ by the edge each body holds: 0 for the
  // ground as A, 1 for the ball as B.
  EXPECT_EQ(groundBody.headContactKey, 0);
  EXPECT_EQ(ballBody.headContactKey, 1);
  EXPECT_EQ(groundBody.contactCount, 1);
  EXPECT_EQ(ballBody.contactCount, 1);
  // The pair key puts shape A's id in the high 32 bits.
  EXPECT_TRUE(kpContainsKey(&w.world->broadPhase.pairSet, uint64_t(ground->id) << 32 | uint64_t(ball->id)));
  EXPECT_EQ(world_checks::CheckWorld(w.world), "");

  kpContactSim* sim = w.Sim(0);
  // A's body is encoded as -2 - localIndex, so local index 0 gives -2. B's is its plain local
  // index.
  EXPECT_EQ(sim->bodySimIndexA, -2 - groundBody.localIndex);
  EXPECT_EQ(sim->bodySimIndexB, ballBody.localIndex);
  EXPECT_EQ(sim->simFlags, uint32_t(kp_simEnableRecycling | kp_simEnableContactEvents | kp_simEnablePreSolveEvents));
  // Creation computes no manifold, so points first appear at the update.
  EXPECT_EQ(sim->manifold.pointCount, 0);

  // First touch: a fresh point midway between the surfaces, anchors from the
  // centres of mass (the ground's at its origin, the ball's at (0, 0.6)).
  ASSERT_TRUE(w.Update(0));
  sim = w.Sim(0);
  EXPECT_EQ(sim->simFlags & kp_simTouchingFlag, uint32_t(kp_simTouchingFlag));
  EXPECT_EQ(sim->simFlags & kp_simEnableHitEvent, uint32_t(kp_simEnableHitEvent));
  ASSERT_EQ(sim->manifold.pointCount, 1);
  kpManifoldPoint& point = sim->manifold.points[0];
  EXPECT_EQ(point.persisted, 0);
  // Using the same rotation makes the expected cosine and sine match the engine's bit for bit.
  kpRot q = groundBodyDef.rotation;  // the engine's own cosine and sine of the tilt
  kpVec2 normal = {-q.s, q.c};
  // The circle centre (0, 0.6) projected on the normal, less the slab's half height 0.3 and the
  // radius 0.3. With tilt 0.2 this is 0.6 * 0.980 - 0.6, about -0.012, a slight overlap.
  float separation = 0.6f * normal.y - 0.6f;
  EXPECT_NEAR(sim->manifold.normal.x, normal.x, 1e-5f);
  EXPECT_NEAR(sim->manifold.normal.y, normal.y, 1e-5f);
  EXPECT_NEAR(point.separation, separation, 1e-5f);
  // Anchors are relative to each centre of mass, and the two centres are (0, 0.6) apart, so one
  // world point gives anchors differing by that much.
  EXPECT_NEAR(point.anchorA.x - point.anchorB.x, 0.0f, 1e-6f);
  EXPECT_NEAR(point.anchorA.y - point.anchorB.y, 0.6f, 1e-6f);
  // The point lies back from the ball's centre along the normal by the radius plus half the
  // separation, midway between the surfaces.
  EXPECT_NEAR(point.anchorB.x, -normal.x * (0.3f + 0.5f * separation), 1e-5f);
  EXPECT_NEAR(point.anchorB.y, -normal.y * (0.3f + 0.5f * separation), 1e-5f);

  // The same feature again: impulses carry over, the rest starts afresh.
  point.normalImpulse = 2.0f;
  point.tangentImpulse = -1.0f;
  point.totalNormalImpulse = 5.0f;
  sim->manifold.rollingImpulse = 0.5f;
  ASSERT_TRUE(w.Update(0));
  const kpManifoldPoint& again = w.Sim(0)->manifold.points[0];
  EXPECT_EQ(again.persisted, 1);
  EXPECT_EQ(again.normalImpulse, 2.0f);
  EXPECT_EQ(again.tangentImpulse, -1.0f);
  // totalNormalImpulse restarts at zero on each update, while the normal, tangent and rolling
  // impulses carry over.
  EXPECT_EQ(again.totalNormalImpulse, 0.0f);
  EXPECT_EQ(w.Sim(0)->manifold.rollingImpulse, 0.5f);

  // A pre-solve callback that empties the manifold makes the contact non-touching.
  w.Sim(0)->simFlags |= kp_simTransformsCached;
  g_disableContacts = true;
  EXPECT_FALSE(w.Update(0));
  g_disableContacts = false;
  EXPECT_EQ(w.Sim(0)->simFlags & (kp_simTouchingFlag | kp_simEnableHitEvent | kp_simTransformsCached), 0u);

  // Apart beyond the speculative distance: no points.
  ASSERT_TRUE(w.Update(0));
  // The rotation is kept, and the circle centre moves to (0.2, 2.0), far above the slab.
  w.MoveBody(ballId, {0.1f, 2.0f});
  EXPECT_FALSE(w.Update(0));
  EXPECT_EQ(w.Sim(0)->manifold.pointCount, 0);
  EXPECT_EQ(w.Sim(0)->simFlags & (kp_simTouchingFlag | kp_simEnableHitEvent), 0u);
}

TEST(Contact, DestroyingATouchingContactReportsItsEndAndWakesItsBodies) {
  for (bool touching : {false, true}) {
    ContactWorld w;
    kpShapeDef def = kpDefaultShapeDef();
    def.enableContactEvents = true;
    kpShape* ground = w.AddShape(w.AddBody(kpStaticBody, {0.0f, 0.0f}), kpPolygonShape, def);
    // In the non-touching case the ball is created asleep.
    kpBodyId ballId = w.AddBody(kpDynamicBody, {0.0f, 0.55f}, touching);
    kpShape* ball = w.AddShape(ballId, kpCircleShape, def);
    kpUpdateBroadPhasePairs(w.world);
    ASSERT_EQ(w.LiveContacts(), 1);
    if (touching) {
      world_checks::Touch(w.world, w.Contact(0));
      kpBody_SetAwake(ballId, false);
    }
    // A sleeping body and a static one: the contact waits outside the awake set.
    EXPECT_FALSE(kpBody_IsAwake(ballId));
    EXPECT_NE(w.Contact(0)->setIndex, kp_awakeSet);
    if (!touching) {
      // Without a touch, a contact between a sleeping body and a static one is kept in the
      // disabled set.
      EXPECT_EQ(w.Contact(0)->setIndex, kp_disabledSet);
    }
    uint32_t generation = w.Contact(0)->generation;

    // Destroying removes the pair from the broad phase set and frees the id. The end event and the
    // wake-up happen only in the touching case.
    kpDestroyContact(w.world, w.Contact(0));
    EXPECT_EQ(world_checks::CheckWorld(w.world), "");
    EXPECT_EQ(w.LiveContacts(), 0);
    EXPECT_EQ(w.world->broadPhase.pairSet.count, 0u);
    const kpArray<kpContactEndTouchEvent>& ends = w.world->contactEndEvents[w.world->endEventArrayIndex];
    ASSERT_EQ(ends.count, touching ? 1 : 0);
    EXPECT_EQ(kpBody_IsAwake(ballId), touching);
    if (touching) {
      // Public ids are the slot plus one, so shape slot id becomes index1 = id + 1 and contact
      // slot 0 becomes 1.
      EXPECT_EQ(ends.data[0].shapeIdA.index1, ground->id + 1);
      EXPECT_EQ(ends.data[0].shapeIdB.index1, ball->id + 1);
      EXPECT_EQ(ends.data[0].contactId.index1, 1);
      // The event carries the contact's generation from before destruction.
      EXPECT_EQ(ends.data[0].contactId.generation, generation);
    }
  }
}

TEST(Contact, DataOfALiveContactAndOfAGoneOne) {
  ContactWorld w;
  kpShapeDef def = kpDefaultShapeDef();
  kpShape* ground = w.AddShape(w.AddBody(kpStaticBody, {0.0f, 0.0f}), kpPolygonShape, def);
  kpShape* ball = w.AddShape(w.AddBody(kpDynamicBody, {0.0f, 0.55f}), kpCircleShape, def);
  kpUpdateBroadPhasePairs(w.world);
  ASSERT_TRUE(w.Update(0));
  kpContactId id = kpMakeContactId(w.world, 0);

  kpContactData data = kpContact_GetData(id);
  EXPECT_EQ(data.contactId.index1, 1);
  EXPECT_EQ(data.shapeIdA.index1, ground->id + 1);
  EXPECT_EQ(data.shapeIdB.index1, ball->id + 1);
  EXPECT_EQ(data.shapeIdB.generation, ball->generation);
  // The manifold comes back byte for byte as stored in the sim.
  EXPECT_EQ(memcmp(&data.manifold, &w.Sim(0)->manifold, sizeof(kpManifold)), 0);

  // The id an end event carries names a freed slot: no record to read.
  kpDestroyContact(w.world, w.Contact(0));
  // The same id now names a freed slot, so the data comes back with a null contact id and no
  // points.
  data = kpContact_GetData(id);
  EXPECT_EQ(data.contactId.index1, 0);
  EXPECT_EQ(data.manifold.pointCount, 0);
}

}  // namespace
