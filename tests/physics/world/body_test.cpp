// Tests of body creation and destruction, mass, type changes and enabling, and their set bookkeeping.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "physics/world/body.h"
#include "physics/joints/joint.h"
#include "physics/kp.h"
#include "physics/world/shape.h"
#include "physics/world/world.h"
#include "tests/physics/world/world_checks.h"

namespace {

using world_checks::CheckWorld;

// The log callback receives only the message, so the fixture's vector is reached through this
// global. It points at a vector only between SetUp and TearDown.
std::vector<std::string>* g_log = nullptr;
// Appends each engine message to the current test's log; calling it outside a test would
// dereference null.
void CaptureLog(const char* message) { g_log->push_back(message); }

class BodyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The logger is installed before the world is created, so messages from creation are captured
    // too.
    g_log = &log;
    kpSetLogCallback(CaptureLog);
    // The byte count is taken before the world exists, so TearDown can compare against it after
    // destroying the world.
    bytesBefore = kpGetByteCount();
    kpWorldDef def = kpDefaultWorldDef();
    worldId = kpCreateWorld(&def);
    world = kpGetWorldFromId(worldId);
  }
  void TearDown() override {
    // The world is destroyed before the callback is removed, so messages during destruction still
    // reach the log.
    kpDestroyWorld(worldId);
    EXPECT_EQ(kpGetByteCount(), bytesBefore);  // the world gave back everything it held
    kpSetLogCallback(nullptr);
    g_log = nullptr;
  }

  kpBodyId Body(kpBodyType type, kpVec2 position = {0.0f, 0.0f}) {
    kpBodyDef def = kpDefaultBodyDef();
    def.type = type;
    def.position = position;
    return kpCreateBody(worldId, &def);
  }
  // Resolves an id to the world's body record pointer. Tests fetch again after calls rather than
  // holding a pointer across them.
  kpBody* Rec(kpBodyId id) { return kpGetBodyFullId(world, id); }
  kpShapeId Box(kpBodyId body, float hx, float hy, kpVec2 center = {0.0f, 0.0f}) {
    kpShapeDef def = kpDefaultShapeDef();
    kpPolygon box = kpMakeOffsetBox(hx, hy, center, kpRot_identity);
    return kpCreatePolygonShape(body, &def, &box);
  }
  // Builds a revolute joint through the internal kpCreateJoint, so the test gets the kpJoint
  // record itself. The {} initialiser zeroes every field the helper does not set.
  kpJoint* Join(kpBodyId a, kpBodyId b, bool collideConnected = false) {
    kpJointDef def = {};
    def.bodyIdA = a;
    def.bodyIdB = b;
    def.localFrameA = kpTransform_identity;
    def.localFrameB = kpTransform_identity;
    def.constraintHertz = 60.0f;
    def.constraintDampingRatio = 2.0f;
    def.drawScale = 1.0f;
    def.collideConnected = collideConnected;
    return kpCreateJoint(world, &def, kp_revoluteJoint).joint;
  }

  std::vector<std::string> log;
  int64_t bytesBefore = 0;
  kpWorldId worldId;
  kpWorld* world;
};

// ---- Creation -----------------------------------------------------------------------------

TEST_F(BodyTest, CreationPlacesBodyInTheSetItsDefinitionAsksFor) {
  struct Case {
    kpBodyType type;
    bool isAwake, enableSleep, isEnabled;
    // The new sleeping set's index cannot be known in advance, so the case checks the index range
    // and the set's size instead.
    int expectedSet;  // -3 means a new sleeping set
    bool island;
  };
  // In these rows, a dynamic body asked to sleep with sleep disabled still lands in the awake set.
  // One asleep with sleep enabled gets a new sleeping set of its own. A static body ignores
  // isAwake, and a disabled definition wins over any type.
  const Case cases[] = {
      {kpDynamicBody, true, true, true, kp_awakeSet, true},
      {kpKinematicBody, true, true, true, kp_awakeSet, true},
      {kpDynamicBody, false, false, true, kp_awakeSet, true},
      {kpDynamicBody, false, true, true, -3, true},
      {kpStaticBody, false, true, true, kp_staticSet, false},
      {kpStaticBody, true, true, false, kp_disabledSet, false},
      {kpDynamicBody, true, true, false, kp_disabledSet, false},
  };
  for (const Case& c : cases) {
    kpBodyDef def = kpDefaultBodyDef();
    def.type = c.type;
    def.isAwake = c.isAwake;
    def.enableSleep = c.enableSleep;
    def.isEnabled = c.isEnabled;
    // A nonzero velocity shows which sets keep it: only bodies in the awake set have a state to
    // hold it.
    def.linearVelocity = {3.0f, 4.0f};
    kpBodyId id = kpCreateBody(worldId, &def);
    ASSERT_TRUE(kpBody_IsValid(id));
    kpBody* body = Rec(id);
    if (c.expectedSet == -3) {
      EXPECT_GE(body->setIndex, kp_firstSleepingSet);
      // The fresh sleeping set holds exactly this one body.
      EXPECT_EQ(world->solverSets.data[body->setIndex].bodySims.count, 1);
    } else {
      EXPECT_EQ(body->setIndex, c.expectedSet) << int(c.type);
    }
    // Only the dynamic and kinematic bodies that are enabled receive an island here; static and
    // disabled ones keep -1.
    EXPECT_EQ(body->islandId != -1, c.island);
    kpBodyState* state = kpGetBodyState(world, body);
    if (body->setIndex == kp_awakeSet) {
      ASSERT_NE(state, nullptr);
      EXPECT_EQ(state->linearVelocity.x, 3.0f);
      // The state starts with an identity delta rotation, whose cosine is 1.
      EXPECT_EQ(state->deltaRotation.c, 1.0f);
    } else {
      EXPECT_EQ(state, nullptr);  // a body created elsewhere keeps no velocity
    }
    EXPECT_EQ(kpBody_IsEnabled(id), c.isEnabled);
    // CheckWorld returns its findings as text; an empty string is the passing result, checked
    // after every creation.
    EXPECT_EQ(CheckWorld(world), "");
  }
}

TEST_F(BodyTest, NameKeepsTenCharactersAndZeroFill) {
  kpBodyDef def = kpDefaultBodyDef();
  def.name = "fifteen_chars__";
  kpBody* body = Rec(kpCreateBody(worldId, &def));
  // "fifteen_chars__" is cut to its first 10 characters.
  EXPECT_EQ(std::string(body->name), "fifteen_ch");
  def.name = "short";
  body = Rec(kpCreateBody(worldId, &def));
  // Eleven bytes are compared: five letters, then zeros through the terminator slot.
  const char expected[11] = {'s', 'h', 'o', 'r', 't', 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(body->name, expected, 11), 0);
}

TEST_F(BodyTest, InvalidDefinitionsAreRefusedWithTheirCheck) {
  struct Case {
    void (*mutate)(kpBodyDef*);
    const char* check;
  };
  const Case cases[] = {
      {[](kpBodyDef* d) { d->position.x = INFINITY; }, "kpIsValidPos( def->position )"},
      {[](kpBodyDef* d) {
         d->rotation = {NAN, 0.0f};
       },
       "kpIsValidRot( def->rotation )"},
      {[](kpBodyDef* d) { d->linearDamping = -1.0f; },
       "kpIsValidFloat( def->linearDamping ) && def->linearDamping >= 0.0f"},
      {[](kpBodyDef* d) { d->gravityScale = NAN; }, "kpIsValidFloat( def->gravityScale )"},
      {[](kpBodyDef* d) { d->type = kpBodyType(3); }, "def->type >= 0 && def->type <= 2"},
  };
  for (const Case& c : cases) {
    log.clear();
    kpBodyDef def = kpDefaultBodyDef();
    c.mutate(&def);
    kpBodyId id = kpCreateBody(worldId, &def);
    // A refused creation returns an id whose index1 is 0.
    EXPECT_EQ(id.index1, 0);
    ASSERT_EQ(log.size(), 1u);
    // Each refusal logs exactly one line in the form "invalid input: <check> in kpCreateBody"
    // followed by a newline.
    EXPECT_EQ(log[0], std::string("invalid input: ") + c.check + " in kpCreateBody\n");
  }
  // nextIndex still 0 shows that no refused creation took a body slot.
  EXPECT_EQ(world->bodyIdPool.nextIndex, 0);

  log.clear();
  kpBodyId id = Body(kpDynamicBody);
  // 7 is outside 0..2, so the call is refused and the body keeps its dynamic type.
  kpBody_SetType(id, kpBodyType(7));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "invalid input: type >= 0 && type <= 2 in kpBody_SetType\n");
  EXPECT_EQ(kpBody_GetType(id), kpDynamicBody);
}

TEST_F(BodyTest, LockedWorldRefusesCreationAndDestruction) {
  kpBodyId id = Body(kpDynamicBody);
  world->locked = true;
  // Creation under the lock returns the null id.
  EXPECT_EQ(Body(kpDynamicBody).index1, 0);
  kpDestroyBody(id);
  world->locked = false;
  // Destruction under the lock was ignored, so the id is still valid.
  EXPECT_TRUE(kpBody_IsValid(id));
}

TEST_F(BodyTest, DestroyedSlotIsReusedWithANewGeneration) {
  kpBodyId first = Body(kpDynamicBody);
  Box(first, 1.0f, 1.0f);
  kpDestroyBody(first);
  EXPECT_FALSE(kpBody_IsValid(first));
  // After destruction, the slot keeps the destroyed id's generation g. The next body in that slot
  // gets g + 1, so the old id stays invalid.
  EXPECT_EQ(world->bodies.data[0].generation, first.generation);
  kpBodyId second = Body(kpDynamicBody);
  EXPECT_EQ(second.index1, first.index1);
  EXPECT_EQ(second.generation, first.generation + 1);
  EXPECT_TRUE(kpBody_IsValid(second));
  EXPECT_FALSE(kpBody_IsValid(first));
  // Destroying the body also returned its box's shape id, leaving no shape ids in use.
  EXPECT_EQ(world->shapeIdPool.nextIndex - world->shapeIdPool.freeCount, 0);
  EXPECT_EQ(CheckWorld(world), "");
}

// ---- Mass ---------------------------------------------------------------------------------

TEST_F(BodyTest, SymmetricBoxesGiveCentreAtOriginAndParallelAxisInertia) {
  // The two boxes sit at local (-2, 1) and (2, -1), mirror images of each other, so their joint
  // centre is the local origin.
  kpBodyId id = Body(kpDynamicBody, {5.0f, -2.0f});
  Box(id, 0.5f, 0.25f, {-2.0f, 1.0f});
  Box(id, 0.5f, 0.25f, {2.0f, -1.0f});
  kpMassData massData = kpBody_GetMassData(id);
  // One box's mass data at density 1, which matches the density the default shape definition gives
  // the boxes here, as the equality below requires.
  kpMassData one = kpComputePolygonMass(kpMakeOffsetBox(0.5f, 0.25f, {2.0f, -1.0f}, kpRot_identity), 1.0f);
  EXPECT_EQ(massData.mass, one.mass + one.mass);
  EXPECT_EQ(massData.center.x, 0.0f);
  EXPECT_EQ(massData.center.y, 0.0f);
  // The second shape on the list (the first created) is added last.
  float own = (2.0f * 2.0f + 1.0f * 1.0f) * one.mass + one.rotationalInertia;
  EXPECT_EQ(massData.rotationalInertia, own + own);
  kpBodySim* sim = kpGetBodySim(world, Rec(id));
  // invMass is exactly 1 / mass. The local centre is zero, so the world centre is the body
  // position (5, -2).
  EXPECT_EQ(sim->invMass, 1.0f / massData.mass);
  EXPECT_EQ(sim->center.x, 5.0f);
  EXPECT_EQ(sim->center.y, -2.0f);
}

TEST_F(BodyTest, MassFollowsDensityTypeAndLocks) {
  kpBodyId id = Body(kpDynamicBody, {1.0f, 1.0f});
  kpShapeDef def = kpDefaultShapeDef();
  def.density = 0.0f;
  kpCircle circle = {{2.0f, 0.0f}, 1.0f};
  kpCreateCircleShape(id, &def, &circle);
  EXPECT_EQ(kpBody_GetMassData(id).mass, 0.0f);
  EXPECT_EQ(kpGetBodySim(world, Rec(id))->invMass, 0.0f);
  // A zero-density shape adds no mass, so invMass stays 0 and the centre stays at the body origin,
  // world x 1.
  EXPECT_EQ(kpGetBodySim(world, Rec(id))->center.x, 1.0f);

  def.density = 1.0f;
  kpCreateCircleShape(id, &def, &circle);
  kpMassData massData = kpBody_GetMassData(id);
  kpMassData expected = kpComputeCircleMass(circle, 1.0f);
  // The centre is averaged by the rounded reciprocal of the mass, as written.
  float centerX = (1.0f / expected.mass) * (expected.mass * 2.0f + 0.0f);
  float dx = centerX - 2.0f;
  float inertia = (dx * dx + 0.0f) * expected.mass + expected.rotationalInertia + 0.0f;
  EXPECT_EQ(massData.mass, expected.mass);
  EXPECT_EQ(massData.center.x, centerX);
  EXPECT_EQ(massData.rotationalInertia, inertia);
  // World centre = local centre + body position x of 1.
  EXPECT_EQ(kpGetBodySim(world, Rec(id))->center.x, centerX + 1.0f);

  // Locking rotation zeroes the angular velocity and the inertia; unlocking restores it.
  kpGetBodyState(world, Rec(id))->angularVelocity = 2.0f;
  kpMotionLocks locks = {false, false, true};
  kpBody_SetMotionLocks(id, &locks);
  EXPECT_EQ(kpGetBodyState(world, Rec(id))->angularVelocity, 0.0f);
  EXPECT_EQ(kpBody_GetMassData(id).rotationalInertia, 0.0f);
  EXPECT_EQ(kpGetBodySim(world, Rec(id))->invInertia, 0.0f);
  EXPECT_TRUE(kpBody_GetMotionLocks(id).angularZ);
  EXPECT_EQ(kpGetBodySim(world, Rec(id))->flags & kp_lockAngularZ, uint32_t(kp_lockAngularZ));
  locks.angularZ = false;
  kpBody_SetMotionLocks(id, &locks);
  // Unlocking restores the exact inertia computed above.
  EXPECT_EQ(kpBody_GetMassData(id).rotationalInertia, inertia);

  // Static and kinematic bodies carry no mass; their centre is the origin.
  kpBody_SetType(id, kpKinematicBody);
  EXPECT_EQ(kpBody_GetMassData(id).mass, 0.0f);
  kpBodySim* sim = kpGetBodySim(world, Rec(id));
  EXPECT_EQ(sim->center.x, 1.0f);
  // Worked: maxExtent is taken about the body origin: the circle at distance 2 with radius 1 gives
  // 3.
  EXPECT_EQ(sim->maxExtent, 3.0f);  // about the body origin: distance 2 plus radius 1
}

TEST_F(BodyTest, MovingTheCentreKeepsTheBodyFrameMotion) {
  kpBodyId id = Body(kpDynamicBody);
  kpBodyState* state = kpGetBodyState(world, Rec(id));
  state->angularVelocity = 2.0f;
  kpMassData massData = {1.0f, {0.0f, 1.5f}, 0.5f};
  kpBody_SetMassData(id, massData);
  state = kpGetBodyState(world, Rec(id));
  // Worked: with an angular velocity of 2 and the centre moving from (0, 0) to (0, 1.5), the
  // linear velocity gains 2 cross (0, 1.5) = (-2 * 1.5, 0) = (-3, 0).
  EXPECT_EQ(state->linearVelocity.x, -3.0f);
  EXPECT_EQ(state->linearVelocity.y, 0.0f);
  // 1 / 0.5 = 2, so the given rotational inertia is used as is, without shifting it to the new
  // centre.
  EXPECT_EQ(kpGetBodySim(world, Rec(id))->invInertia, 2.0f);

  log.clear();
  massData.mass = -1.0f;
  // A negative mass is refused with one log line, and the earlier mass of 1 remains.
  kpBody_SetMassData(id, massData);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(kpBody_GetMassData(id).mass, 1.0f);
}

// The narrow phase reads copies of the static and awake bodies' poses and
// masses; a change made between steps must reach them.
TEST_F(BodyTest, NarrowPhaseCopiesFollowPoseAndMassChanges) {
  kpBodyId ground = Body(kpStaticBody);
  Box(ground, 10.0f, 1.0f);
  kpBodyId id = Body(kpDynamicBody, {0.0f, 1.5f});
  Box(id, 0.5f, 0.5f, {0.25f, 0.0f});
  // A step first, so contacts and the narrow-phase copies exist before the changes below.
  kpWorld_Step(worldId, 1.0f / 60.0f, 4);
  ASSERT_EQ(CheckWorld(world), "");

  // Each change below is followed by its own labelled CheckWorld, so a failure names the change
  // that broke the copies.
  kpBody_SetMassData(id, {2.0f, {0.0f, 0.25f}, 0.75f});
  EXPECT_EQ(CheckWorld(world), "") << "mass data";
  kpBody_SetTransform(id, {1.0f, 2.0f}, {0.6f, 0.8f});
  EXPECT_EQ(CheckWorld(world), "") << "awake transform";
  kpBody_SetTransform(ground, {0.0f, -0.5f}, kpRot_identity);
  EXPECT_EQ(CheckWorld(world), "") << "static transform";
  kpShapeId extra = Box(id, 0.25f, 1.0f, {-1.0f, 0.5f});
  EXPECT_EQ(CheckWorld(world), "") << "shape added";
  kpShape_SetDensity(extra, 3.0f, true);
  EXPECT_EQ(CheckWorld(world), "") << "density";
  kpDestroyShape(extra, true);
  EXPECT_EQ(CheckWorld(world), "") << "shape removed";
  kpMotionLocks locks = {false, false, true};
  kpBody_SetMotionLocks(id, &locks);
  EXPECT_EQ(CheckWorld(world), "") << "motion locks";
  kpBody_SetAwake(id, false);
  // The transform is changed while the body sleeps, then the body is woken, so any copy made on
  // waking must reflect the new pose.
  kpBody_SetTransform(id, {-1.0f, 3.0f}, kpRot_identity);
  kpBody_SetAwake(id, true);
  EXPECT_EQ(CheckWorld(world), "") << "moved while asleep";
}

TEST_F(BodyTest, ShapeWithoutMassUpdateMarksMassDirtyUntilRecomputed) {
  kpBodyId id = Body(kpDynamicBody);
  kpShapeDef def = kpDefaultShapeDef();
  // With updateBodyMass off, the mass stays 0 and the body and its sim both carry kp_dirtyMass.
  def.updateBodyMass = false;
  kpCircle circle = {{0.0f, 0.0f}, 1.0f};
  kpCreateCircleShape(id, &def, &circle);
  EXPECT_EQ(kpBody_GetMassData(id).mass, 0.0f);
  EXPECT_NE(Rec(id)->flags & kp_dirtyMass, 0u);
  EXPECT_NE(kpGetBodySim(world, Rec(id))->flags & kp_dirtyMass, 0u);
  // An explicit recompute clears the flag in both places and gives a positive mass.
  kpBody_UpdateMassFromShapes(id);
  EXPECT_EQ(Rec(id)->flags & kp_dirtyMass, 0u);
  EXPECT_EQ(kpGetBodySim(world, Rec(id))->flags & kp_dirtyMass, 0u);
  EXPECT_GT(kpBody_GetMassData(id).mass, 0.0f);
}

// ---- Set placement across type changes, disabling and enabling --------------------------

TEST_F(BodyTest, TypeChangesAndDisablingKeepSetBookkeeping) {
  kpBodyId ground = Body(kpStaticBody);
  Box(ground, 10.0f, 1.0f);
  std::vector<kpBodyId> bodies;
  for (int i = 0; i < 4; ++i) {
    kpBodyId id = Body(kpDynamicBody, {float(i), 3.0f});
    Box(id, 0.5f, 0.5f);
    bodies.push_back(id);
  }
  // These joints make one chain of bodies 0, 1 and the ground, and a separate pair of 2 and 3.
  Join(bodies[0], bodies[1]);
  Join(bodies[1], ground);
  Join(bodies[2], bodies[3]);
  ASSERT_EQ(CheckWorld(world), "");

  struct Step {
    const char* what;
    void (*apply)(const std::vector<kpBodyId>&);
  };
  // The steps run in order and depend on each other: for example, body 0 is disabled while its
  // partner 1 is already disabled, and enabled after 1.
  const Step steps[] = {
      {"0 static", [](const std::vector<kpBodyId>& b) { kpBody_SetType(b[0], kpStaticBody); }},
      {"1 disabled", [](const std::vector<kpBodyId>& b) { kpBody_Disable(b[1]); }},
      {"0 disabled", [](const std::vector<kpBodyId>& b) { kpBody_Disable(b[0]); }},
      {"1 enabled", [](const std::vector<kpBodyId>& b) { kpBody_Enable(b[1]); }},
      {"0 enabled", [](const std::vector<kpBodyId>& b) { kpBody_Enable(b[0]); }},
      {"0 dynamic", [](const std::vector<kpBodyId>& b) { kpBody_SetType(b[0], kpDynamicBody); }},
      {"3 kinematic", [](const std::vector<kpBodyId>& b) { kpBody_SetType(b[3], kpKinematicBody); }},
      {"2 static", [](const std::vector<kpBodyId>& b) { kpBody_SetType(b[2], kpStaticBody); }},
      {"3 static", [](const std::vector<kpBodyId>& b) { kpBody_SetType(b[3], kpStaticBody); }},
      {"2 dynamic", [](const std::vector<kpBodyId>& b) { kpBody_SetType(b[2], kpDynamicBody); }},
      {"1 destroyed", [](const std::vector<kpBodyId>& b) { kpDestroyBody(b[1]); }},
  };
  for (const Step& step : steps) {
    step.apply(bodies);
    ASSERT_EQ(CheckWorld(world), "") << "after " << step.what;
  }
  // At the end, body 0 is dynamic and awake again, and body 3 ended static.
  EXPECT_EQ(Rec(bodies[0])->setIndex, kp_awakeSet);
  EXPECT_EQ(Rec(bodies[3])->setIndex, kp_staticSet);
  EXPECT_EQ(kpBody_GetType(bodies[3]), kpStaticBody);
}

TEST_F(BodyTest, JointMovedBackToTheGraphLeavesNoCopyBehind) {
  // Two static bodies with a joint sit in the static set's joint array; a
  // joint that goes static and back must not leave a stale copy there.
  kpBodyId staticA = Body(kpStaticBody);
  kpBodyId staticB = Body(kpStaticBody, {4.0f, 0.0f});
  kpJoint* staticJoint = Join(staticA, staticB);
  int staticJointId = staticJoint->jointId;
  // A joint between two static bodies goes in the static set and gets no island.
  EXPECT_EQ(staticJoint->setIndex, kp_staticSet);
  EXPECT_EQ(staticJoint->islandId, -1);

  kpBodyId a = Body(kpDynamicBody);
  kpBodyId b = Body(kpDynamicBody, {1.0f, 0.0f});
  int jointId = Join(a, b)->jointId;
  ASSERT_EQ(CheckWorld(world), "");

  kpBody_SetType(a, kpStaticBody);
  ASSERT_EQ(CheckWorld(world), "");
  // With b still dynamic, the joint stays in the awake set.
  EXPECT_EQ(world->joints.data[jointId].setIndex, kp_awakeSet);  // b is still dynamic

  kpBody_SetType(b, kpStaticBody);
  ASSERT_EQ(CheckWorld(world), "");
  EXPECT_EQ(world->joints.data[jointId].setIndex, kp_staticSet);
  // Both ends are now static, so the static set holds this joint and staticJoint.
  EXPECT_EQ(world->solverSets.data[kp_staticSet].jointSims.count, 2);

  kpBody_SetType(a, kpDynamicBody);
  ASSERT_EQ(CheckWorld(world), "");
  // a is dynamic again, so the joint leaves the static set and the count drops back to 1.
  EXPECT_EQ(world->solverSets.data[kp_staticSet].jointSims.count, 1);

  // Destroying the other static joint must empty the static set and leave the moved joint in the
  // awake set.
  kpDestroyJointInternal(world, world->joints.data + staticJointId);
  ASSERT_EQ(CheckWorld(world), "");
  EXPECT_EQ(world->joints.data[jointId].setIndex, kp_awakeSet);
  EXPECT_EQ(world->solverSets.data[kp_staticSet].jointSims.count, 0);
}

TEST_F(BodyTest, EnablingDisabledJointedBodiesRestoresGraphAndIsland) {
  kpBodyId a = Body(kpDynamicBody);
  kpBodyId b = Body(kpDynamicBody, {1.0f, 0.0f});
  kpJoint* joint = Join(a, b);
  int jointId = joint->jointId;
  kpBody_Disable(a);
  // Disabling one end moves the joint to the disabled set and drops its island along with the
  // body's.
  EXPECT_EQ(world->joints.data[jointId].setIndex, kp_disabledSet);
  EXPECT_EQ(world->joints.data[jointId].islandId, -1);
  EXPECT_EQ(Rec(a)->islandId, -1);
  kpBody_Enable(a);
  ASSERT_EQ(CheckWorld(world), "");
  EXPECT_EQ(world->joints.data[jointId].setIndex, kp_awakeSet);
  EXPECT_NE(world->joints.data[jointId].islandId, -1);
  // After enabling, the joint links a and b into one island again, and no joint is left in the
  // disabled set.
  EXPECT_EQ(Rec(a)->islandId, Rec(b)->islandId);
  EXPECT_EQ(world->solverSets.data[kp_disabledSet].jointSims.count, 0);
}

// ---- Sleep and waking ---------------------------------------------------------------------

TEST_F(BodyTest, SleepingAndWakingKeepsIslandOrderAndZeroesVelocity) {
  // This body is created first and stays awake, so woken bodies are appended after it, from local
  // index 1.
  kpBodyId other = Body(kpDynamicBody, {9.0f, 9.0f});
  kpBodyId a = Body(kpDynamicBody);
  kpBodyId b = Body(kpDynamicBody, {1.0f, 0.0f});
  kpBodyId c = Body(kpDynamicBody, {2.0f, 0.0f});
  Join(a, b);
  Join(b, c);
  int islandId = Rec(a)->islandId;
  ASSERT_EQ(Rec(c)->islandId, islandId);
  // b is given a velocity to show that sleeping and waking zeroes it.
  kpGetBodyState(world, Rec(b))->linearVelocity = {1.0f, 2.0f};

  // Sleeping b takes its whole island, so a and c go to the same sleeping set.
  kpBody_SetAwake(b, false);
  ASSERT_EQ(CheckWorld(world), "");
  int sleepSet = Rec(a)->setIndex;
  EXPECT_GE(sleepSet, kp_firstSleepingSet);
  EXPECT_EQ(Rec(c)->setIndex, sleepSet);
  EXPECT_TRUE(kpBody_IsAwake(other));
  // Only other is still awake.
  EXPECT_EQ(kpWorld_GetAwakeBodyCount(worldId), 1);
  // Both joints moved with their bodies into the sleeping set.
  EXPECT_EQ(world->solverSets.data[sleepSet].jointSims.count, 2);

  kpBody_SetAwake(c, true);
  ASSERT_EQ(CheckWorld(world), "");
  // Waking any member empties the sleeping set, and its setIndex of -1 marks the slot as free.
  EXPECT_EQ(world->solverSets.data[sleepSet].setIndex, -1);
  const kpIsland& island = world->islands.data[islandId];
  for (int i = 0; i < island.bodyIds.count; ++i) {
    const kpBody& body = world->bodies.data[island.bodyIds.data[i]];
    EXPECT_EQ(body.localIndex, 1 + i);  // appended after the body already awake, in island order
  }
  EXPECT_EQ(kpGetBodyState(world, Rec(b))->linearVelocity.x, 0.0f);
}

TEST_F(BodyTest, SleepAwaitsSplitUnlessForcedByBody) {
  kpBodyId a = Body(kpDynamicBody);
  kpBodyId b = Body(kpDynamicBody, {1.0f, 0.0f});
  kpBodyId c = Body(kpDynamicBody, {2.0f, 0.0f});
  Join(a, b);
  kpJoint* bc = Join(b, c);
  int islandId = Rec(a)->islandId;
  // Destroying a joint only marks the island for a split; c keeps its island id for now.
  kpDestroyJointInternal(world, bc);
  EXPECT_EQ(world->islands.data[islandId].constraintRemoveCount, 1);
  EXPECT_EQ(Rec(c)->islandId, islandId);

  // The island is not put to sleep while a split is pending.
  kpTrySleepIsland(world, islandId);
  EXPECT_EQ(Rec(a)->setIndex, kp_awakeSet);  // a split is pending

  kpBody_SetAwake(c, false);  // splits first: c alone falls asleep
  ASSERT_EQ(CheckWorld(world), "");
  EXPECT_GE(Rec(c)->setIndex, kp_firstSleepingSet);
  EXPECT_EQ(Rec(a)->setIndex, kp_awakeSet);
  EXPECT_NE(Rec(a)->islandId, Rec(c)->islandId);
  EXPECT_EQ(Rec(a)->islandId, Rec(b)->islandId);
}

TEST_F(BodyTest, IslandsMergeIntoTheLargerAndSplitInBodyOrder) {
  kpBodyId ground = Body(kpStaticBody);
  // index1 is one more than the shape's array index, so subtracting 1 gives the index MakeContact
  // takes.
  int groundShape = Box(ground, 10.0f, 0.5f).index1 - 1;
  std::vector<kpBodyId> b;
  std::vector<int> shapes;
  for (int i = 0; i < 5; ++i) {
    b.push_back(Body(kpDynamicBody, {float(i), 1.0f}));
    shapes.push_back(Box(b[i], 0.5f, 0.5f).index1 - 1);
  }
  // Equal islands keep the first body's island; a smaller one joins the larger.
  Join(b[0], b[1]);
  Join(b[2], b[3]);
  EXPECT_EQ(Rec(b[1])->islandId, Rec(b[0])->islandId);
  int island01 = Rec(b[0])->islandId;
  // The middle joint links the two equal islands, and both end up in island01.
  kpJoint* middle = Join(b[1], b[2]);
  EXPECT_EQ(Rec(b[3])->islandId, island01);
  kpContact* contact = world_checks::MakeContact(world, groundShape, shapes[4]);
  int contactId = contact->contactId;
  world_checks::Touch(world, contact);
  // A contact with a static body merges nothing; it takes the island of its dynamic side.
  EXPECT_EQ(world->contacts.data[contactId].islandId, Rec(b[4])->islandId);  // the static side merges nothing
  Join(b[4], b[3]);
  EXPECT_EQ(Rec(b[4])->islandId, island01);
  ASSERT_EQ(CheckWorld(world), "");

  kpDestroyJointInternal(world, middle);
  // Destroying the middle joint records one removal and leaves the island whole until
  // kpSplitIsland runs.
  EXPECT_EQ(world->islands.data[island01].constraintRemoveCount, 1);
  kpSplitIsland(world, island01);
  ASSERT_EQ(CheckWorld(world), "");
  EXPECT_EQ(world->islands.data[island01].islandId, -1);  // the old id is freed
  int first = Rec(b[0])->islandId;
  int second = Rec(b[2])->islandId;
  EXPECT_NE(first, second);
  EXPECT_EQ(Rec(b[1])->islandId, first);
  EXPECT_EQ(Rec(b[4])->islandId, second);
  // Components are appended in order of their first body, then the old
  // island's slot takes the last one.
  EXPECT_EQ(world->islands.data[second].localIndex, 0);
  EXPECT_EQ(world->islands.data[first].localIndex, 1);
  // The new islands start with no pending removals.
  EXPECT_EQ(world->islands.data[second].constraintRemoveCount, 0);
  // The contact's first body is static: it follows its second body.
  EXPECT_EQ(world->contacts.data[contactId].islandId, second);

  // A connected island only forgets its removals.
  kpJoint* extra = Join(b[0], b[1]);
  kpDestroyJointInternal(world, extra);
  // Adding and removing a joint inside an island that stays connected still counts as one removal.
  EXPECT_EQ(world->islands.data[first].constraintRemoveCount, 1);
  kpSplitIsland(world, first);
  EXPECT_EQ(world->islands.data[first].islandId, first);
  EXPECT_EQ(world->islands.data[first].constraintRemoveCount, 0);
  // The split finished and returned every entry it took from the world's stack.
  EXPECT_EQ(world->stack.entryCount, 0);
  EXPECT_EQ(CheckWorld(world), "");
}

TEST_F(BodyTest, JointsBetweenSleepingBodiesMergeTheirSets) {
  Join(Body(kpStaticBody), Body(kpStaticBody));  // so the joint below is not joint 0
  kpBodyDef def = kpDefaultBodyDef();
  def.type = kpDynamicBody;
  // Each body created asleep gets its own sleeping set.
  def.isAwake = false;
  kpBodyId a = kpCreateBody(worldId, &def);
  kpBodyId b = kpCreateBody(worldId, &def);
  kpBodyId c = kpCreateBody(worldId, &def);
  int setA = Rec(a)->setIndex;
  int setB = Rec(b)->setIndex;
  ASSERT_NE(setA, setB);
  kpJoint* joint = Join(a, b);
  ASSERT_EQ(CheckWorld(world), "");
  // Joining two sleeping bodies merges b's set into a's and frees setB.
  EXPECT_EQ(Rec(b)->setIndex, setA);  // equal sets: the first one stays
  EXPECT_EQ(world->solverSets.data[setB].setIndex, -1);
  EXPECT_EQ(joint->setIndex, setA);
  // Linking also merged their islands, so a's set holds a single island.
  EXPECT_EQ(world->solverSets.data[setA].islandSims.count, 1);  // linking merged the islands

  int setC = Rec(c)->setIndex;
  kpBodyId awake = Body(kpDynamicBody);
  // Joining an awake body to sleeping c wakes c and frees its set, while a and b stay asleep.
  Join(awake, c);
  ASSERT_EQ(CheckWorld(world), "");
  EXPECT_TRUE(kpBody_IsAwake(c));
  EXPECT_EQ(world->solverSets.data[setC].setIndex, -1);
  EXPECT_FALSE(kpBody_IsAwake(a));
}

TEST_F(BodyTest, SleepingBodyParksContactsInDisabledSetUntilWoken) {
  kpBodyId ground = Body(kpStaticBody);
  int groundShape = Box(ground, 5.0f, 0.5f).index1 - 1;
  kpBodyId ball = Body(kpDynamicBody, {0.0f, 1.0f});
  int ballShape = Box(ball, 0.5f, 0.5f).index1 - 1;
  kpBodyId touching = Body(kpDynamicBody, {3.0f, 1.0f});
  int touchingShape = Box(touching, 0.5f, 0.5f).index1 - 1;

  // loose is never touched, while firm is marked touching.
  kpContact* loose = world_checks::MakeContact(world, groundShape, ballShape);
  int looseId = loose->contactId;
  kpContact* firm = world_checks::MakeContact(world, groundShape, touchingShape);
  int firmId = firm->contactId;
  world_checks::Touch(world, firm);
  ASSERT_EQ(CheckWorld(world), "");

  kpBody_SetAwake(ball, false);
  kpBody_SetAwake(touching, false);
  ASSERT_EQ(CheckWorld(world), "");
  // When its bodies sleep, a non-touching contact is parked in the disabled set, while a touching
  // one moves with its body's sleeping set.
  EXPECT_EQ(world->contacts.data[looseId].setIndex, kp_disabledSet);
  EXPECT_EQ(world->contacts.data[firmId].setIndex, Rec(touching)->setIndex);

  kpBody_SetAwake(ball, true);
  kpBody_SetAwake(touching, true);
  ASSERT_EQ(CheckWorld(world), "");
  // On waking, the loose contact returns to the awake set with no colour (-1), and the touching
  // one gets colour KP_OVERFLOW_INDEX - 1.
  EXPECT_EQ(world->contacts.data[looseId].setIndex, kp_awakeSet);
  EXPECT_EQ(world->contacts.data[looseId].colorIndex, -1);
  EXPECT_EQ(world->contacts.data[firmId].colorIndex, KP_OVERFLOW_INDEX - 1);
}

TEST_F(BodyTest, DestroyingSleepingBodyWakesWhatItTouched) {
  kpBodyId a = Body(kpDynamicBody);
  int shapeA = Box(a, 0.5f, 0.5f).index1 - 1;
  kpBodyId b = Body(kpDynamicBody, {0.9f, 0.0f});
  int shapeB = Box(b, 0.5f, 0.5f).index1 - 1;
  kpBodyId lonely = Body(kpDynamicBody, {20.0f, 0.0f});
  world_checks::Touch(world, world_checks::MakeContact(world, shapeA, shapeB));
  // The touching contact ties b to a, so sleeping a also puts b to sleep, as the assert below
  // requires.
  kpBody_SetAwake(a, false);
  kpBody_SetAwake(lonely, false);
  int lonelySet = Rec(lonely)->setIndex;
  ASSERT_GE(Rec(b)->setIndex, kp_firstSleepingSet);

  // Destroying a sleeping body wakes the body it was touching.
  kpDestroyBody(a);
  ASSERT_EQ(CheckWorld(world), "");
  EXPECT_TRUE(kpBody_IsAwake(b));

  kpDestroyBody(lonely);
  ASSERT_EQ(CheckWorld(world), "");
  // Destroying the only body in a sleeping set frees that set.
  EXPECT_EQ(world->solverSets.data[lonelySet].setIndex, -1);
}

TEST_F(BodyTest, SwitchingSleepOffWakesTheBody) {
  kpBodyDef def = kpDefaultBodyDef();
  def.type = kpDynamicBody;
  def.isAwake = false;
  kpBodyId id = kpCreateBody(worldId, &def);
  ASSERT_FALSE(kpBody_IsAwake(id));
  kpBody_EnableSleeping(id, false);
  EXPECT_TRUE(kpBody_IsAwake(id));
  EXPECT_FALSE(kpBody_IsSleepingEnabled(id));
  // Disabling sleep also clears kp_enableSleepFlag in the sim.
  EXPECT_EQ(kpGetBodySim(world, Rec(id))->flags & kp_enableSleepFlag, 0u);
  EXPECT_EQ(CheckWorld(world), "");
}

TEST_F(BodyTest, RandomOperationsKeepEveryRecordWhereItsOwnerSays) {
  // A fixed seed makes the operation sequence the same on every run, so a failure can be
  // reproduced.
  std::mt19937 rng(1);
  std::vector<kpBodyId> bodies;
  std::vector<int> joints;
  // Tries up to 8 random picks, skipping destroyed bodies, and returns the null id if none of them
  // is valid.
  auto pick = [&]() -> kpBodyId {
    for (int tries = 0; tries < 8 && !bodies.empty(); ++tries) {
      kpBodyId id = bodies[rng() % bodies.size()];
      if (kpBody_IsValid(id)) return id;
    }
    return kp_nullBodyId;
  };
  const kpBodyType types[3] = {kpStaticBody, kpKinematicBody, kpDynamicBody};
  int operations = 1500;
#ifdef KESTU_SANITIZE
  // Fewer operations when built with KESTU_SANITIZE.
  operations = 400;
#endif
  for (int op = 0; op < operations; ++op) {
    uint32_t action = rng() % 12;
    std::string what = "op " + std::to_string(op) + " action " + std::to_string(action);
    // Creation is forced while fewer than 4 bodies exist, so the other actions have bodies to pick
    // from.
    if (action < 2 || bodies.size() < 4) {
      kpBodyDef def = kpDefaultBodyDef();
      def.type = types[rng() % 3];
      // About one body in three is created asleep and one in five disabled.
      def.isAwake = rng() % 3 != 0;
      def.isEnabled = rng() % 5 != 0;
      def.position = {float(rng() % 20), float(rng() % 20)};
      kpBodyId id = kpCreateBody(worldId, &def);
      Box(id, 0.5f, 0.5f);
      bodies.push_back(id);
    } else if (action == 2) {
      kpBodyId id = pick();
      if (id.index1 != 0) kpDestroyBody(id);
    } else if (action == 3) {
      kpBodyId id = pick();
      if (id.index1 != 0) kpBody_SetType(id, types[rng() % 3]);
    } else if (action == 4) {
      kpBodyId id = pick();
      if (id.index1 != 0) kpBody_Disable(id);
    } else if (action == 5) {
      kpBodyId id = pick();
      if (id.index1 != 0) kpBody_Enable(id);
    } else if (action == 6) {
      kpBodyId id = pick();
      if (id.index1 != 0) kpBody_SetAwake(id, rng() % 2 == 0);
    } else if (action == 7) {
      kpBodyId a = pick();
      kpBodyId b = pick();
      if (a.index1 != 0 && b.index1 != 0 && a.index1 != b.index1) joints.push_back(Join(a, b, rng() % 2 == 0)->jointId);
    } else if (action == 8 && !joints.empty()) {
      size_t k = rng() % joints.size();
      kpJoint* joint = world->joints.data + joints[k];
      // A joint may already be gone with a destroyed body; destruction is attempted only if its
      // slot still holds this id. Either way the entry is swap-removed.
      if (joint->jointId == joints[k]) kpDestroyJointInternal(world, joint);
      joints[k] = joints.back();
      joints.pop_back();
    } else if (action >= 9) {
      // A contact between two enabled bodies, one of them dynamic, touching or not.
      kpBodyId a = pick();
      kpBodyId b = pick();
      // continue skips this iteration's CheckWorld as well as the contact.
      if (a.index1 == 0 || b.index1 == 0 || a.index1 == b.index1) continue;
      kpBody* bodyA = Rec(a);
      kpBody* bodyB = Rec(b);
      // A contact is made only between enabled bodies, at least one of them dynamic.
      if (bodyA->setIndex == kp_disabledSet || bodyB->setIndex == kp_disabledSet) continue;
      if (bodyA->type != kpDynamicBody && bodyB->type != kpDynamicBody) continue;
      // Each body here has exactly one box, so its head shape is that box.
      int shapeA = bodyA->headShapeId;
      int shapeB = bodyB->headShapeId;
      // Skipped when the broad phase already holds a pair for these two shapes.
      if (kpContainsKey(&world->broadPhase.pairSet, kpShapePairKey(shapeA, shapeB))) continue;
      kpContact* contact = world_checks::MakeContact(world, shapeA, shapeB);
      // Only a contact in the awake set is ever marked touching.
      if (contact->setIndex == kp_awakeSet && rng() % 2 == 0) world_checks::Touch(world, contact);
    }
    ASSERT_EQ(CheckWorld(world), "") << what;
  }
}

TEST_F(BodyTest, JointsDecideWhetherBodiesCollide) {
  kpBodyId a = Body(kpDynamicBody);
  kpBodyId b = Body(kpDynamicBody);
  kpBodyId s = Body(kpStaticBody);
  kpBodyId k = Body(kpKinematicBody);
  EXPECT_TRUE(kpShouldBodiesCollide(world, Rec(a), Rec(b)));
  // A static body and a kinematic body never collide.
  EXPECT_FALSE(kpShouldBodiesCollide(world, Rec(s), Rec(k)));
  Join(a, b, true);
  // A joint with collideConnected true leaves the pair able to collide.
  EXPECT_TRUE(kpShouldBodiesCollide(world, Rec(a), Rec(b)));
  Join(b, a, false);
  // Adding a second joint without collideConnected stops the pair from colliding, while a still
  // collides with the static body.
  EXPECT_FALSE(kpShouldBodiesCollide(world, Rec(a), Rec(b)));
  EXPECT_TRUE(kpShouldBodiesCollide(world, Rec(a), Rec(s)));
}

}  // namespace
