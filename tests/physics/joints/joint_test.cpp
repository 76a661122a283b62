// Joint bookkeeping without stepping: definitions, creation and placement in
// solver sets and graph colours, destruction, the common operations and each
// kind's setters.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "physics/world/body.h"
#include "physics/joints/joint.h"
#include "physics/kp.h"
#include "physics/world/world.h"
#include "tests/physics/world/world_checks.h"

namespace {

using world_checks::CheckWorld;

// Points at the current fixture's log vector. CaptureLog has no context argument, so this global
// is its only way to reach the vector, and it must be set before any call can log.
std::vector<std::string>* g_log = nullptr;
// Appends each message whole, trailing newline included, which is why every expected message below
// ends in "\n".
void CaptureLog(const char* message) { g_log->push_back(message); }

// Copies the float's bit pattern with memcpy rather than a pointer cast, so a check can demand one
// exact rounding of a clamped value instead of a value merely equal to it.
uint32_t Bits(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof(u));
  return u;
}

// Each test gets a fresh world from the default definition and captures every log message. The raw
// world pointer lets tests read solver sets, graph colours, islands and impulses directly,
// alongside the public calls.
class JointTest : public ::testing::Test {
 protected:
  // g_log is pointed at this fixture's vector before the callback is installed, so a message can
  // never reach CaptureLog while the pointer is null.
  void SetUp() override {
    g_log = &log;
    kpSetLogCallback(CaptureLog);
    kpWorldDef def = kpDefaultWorldDef();
    worldId = kpCreateWorld(&def);
    world = kpGetWorldFromId(worldId);
  }
  // The world is destroyed while the callback is still installed, so anything logged during
  // destruction still lands in log. Only then are the callback and g_log cleared, so the next
  // fixture starts clean.
  void TearDown() override {
    kpDestroyWorld(worldId);
    kpSetLogCallback(nullptr);
    g_log = nullptr;
  }

  // Each body gets one box shape, so it has a head shape for the contact tests. The awake flag
  // lets tests create bodies that start in sleeping sets.
  kpBodyId Body(kpBodyType type, kpVec2 position = {0.0f, 0.0f}, bool awake = true) {
    kpBodyDef def = kpDefaultBodyDef();
    def.type = type;
    def.position = position;
    def.isAwake = awake;
    kpBodyId id = kpCreateBody(worldId, &def);
    kpShapeDef shapeDef = kpDefaultShapeDef();
    kpPolygon box = kpMakeBox(0.5f, 0.5f);
    kpCreatePolygonShape(id, &shapeDef, &box);
    return id;
  }
  // Resolves a public body id to the world's internal body record.
  kpBody* Rec(kpBodyId id) { return kpGetBodyFullId(world, id); }
  kpJoint* Rec(kpJointId id) { return kpGetJointFullId(world, id); }
  // Finds the joint's solver record through its joint record, in whichever set the joint sits at
  // the time of the call.
  kpJointSim* Sim(kpJointId id) { return kpGetJointSim(world, Rec(id)); }

  // A default revolute joint, used wherever the kind of joint does not matter to the check.
  kpJointId Revolute(kpBodyId a, kpBodyId b, bool collideConnected = false) {
    kpRevoluteJointDef def = kpDefaultRevoluteJointDef();
    def.base.bodyIdA = a;
    def.base.bodyIdB = b;
    def.base.collideConnected = collideConnected;
    return kpCreateRevoluteJoint(worldId, &def);
  }
  // Takes any definition by value and fills in its two bodies, so a caller can start from any
  // kind's default in one expression and then override fields. It needs only a `base` member on
  // Def.
  template <typename Def>
  Def Between(Def def, kpBodyId a, kpBodyId b) {
    def.base.bodyIdA = a;
    def.base.bodyIdB = b;
    return def;
  }
  // Ids handed out minus ids returned to the pool. For example, three joints created and one
  // destroyed leave nextIndex 3 and freeCount 1, so the count is 2.
  int LiveJointCount() { return world->jointIdPool.nextIndex - world->jointIdPool.freeCount; }

  // Messages logged during the current test, in order. Tests clear it just before the call whose
  // messages they check.
  std::vector<std::string> log;
  kpWorldId worldId;
  kpWorld* world;
};

// ---- Definitions --------------------------------------------------------------------------------

// Every kind's definition starts from the same head, whose drawing scale is
// the length scale in force when the definition was made.
TEST_F(JointTest, EveryDefaultStartsFromTheCommonHead) {
  // The scale is 2 while the nine heads are made and 1 afterwards. heads[0] keeps 2, but a weld
  // default made after the reset has 1. So drawScale is read when the definition is built, not
  // when a joint is created.
  kpSetLengthUnitsPerMeter(2.0f);
  const kpJointDef heads[] = {
      kpDefaultDistanceJointDef().base, kpDefaultFilterJointDef().base, kpDefaultMotorJointDef().base,
      kpDefaultMoverJointDef().base,    kpDefaultPogoJointDef().base,   kpDefaultPrismaticJointDef().base,
      kpDefaultRevoluteJointDef().base, kpDefaultWeldJointDef().base,   kpDefaultWheelJointDef().base,
  };
  kpSetLengthUnitsPerMeter(1.0f);
  const kpJointDef& first = heads[0];
  EXPECT_EQ(first.drawScale, 2.0f);
  EXPECT_EQ(kpDefaultWeldJointDef().base.drawScale, 1.0f);
  // Flattens a transform into four floats, so one EXPECT_EQ compares position and rotation
  // together and prints all four on a mismatch.
  auto frame = [](const kpTransform& t) { return std::vector<float>{t.p.x, t.p.y, t.q.c, t.q.s}; };
  for (const kpJointDef& head : heads) {
    EXPECT_EQ(head.userData, first.userData);
    // Both body ids are zero in every default, the same index1 that a refused creation returns, so
    // a definition must be given its bodies.
    EXPECT_EQ(head.bodyIdA.index1 | head.bodyIdB.index1, 0);
    EXPECT_EQ(frame(head.localFrameA), frame(first.localFrameA));
    EXPECT_EQ(frame(head.localFrameB), frame(first.localFrameB));
    EXPECT_EQ(head.forceThreshold, first.forceThreshold);
    EXPECT_EQ(head.torqueThreshold, first.torqueThreshold);
    EXPECT_EQ(head.constraintHertz, first.constraintHertz);
    EXPECT_EQ(head.constraintDampingRatio, first.constraintDampingRatio);
    EXPECT_EQ(head.drawScale, first.drawScale);
    EXPECT_EQ(head.collideConnected, first.collideConnected);
  }
}

// Each bad definition must yield a zero id and exactly one log line, naming the check that failed.
TEST_F(JointTest, InvalidDefinitionsAreRefusedWithTheirFirstFailedCheck) {
  kpBodyId a = Body(kpDynamicBody);
  kpBodyId b = Body(kpDynamicBody, {1.0f, 0.0f});
  struct Case {
    std::function<kpJointId()> create;
    const char* message;
  };
  // The third case sets two fields to NaN, but only lowerAngle is reported, so checks run in a
  // fixed order and stop at the first failure.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<Case> cases = {
      {[&] {
         auto def = Between(kpDefaultRevoluteJointDef(), a, b);
         // A rotation of length 2 is not a unit rotation, so the frame fails the common definition
         // check.
         def.base.localFrameA.q = {2.0f, 0.0f};
         return kpCreateRevoluteJoint(worldId, &def);
       },
       "invalid input: kpIsValidJointDef( &def->base ) in kpCreateRevoluteJoint\n"},
      {[&] {
         auto def = Between(kpDefaultWeldJointDef(), a, b);
         // The same common check refuses another kind for a different field, with a message of the
         // same form.
         def.base.forceThreshold = -1.0f;
         return kpCreateWeldJoint(worldId, &def);
       },
       "invalid input: kpIsValidJointDef( &def->base ) in kpCreateWeldJoint\n"},
      {[&] {
         auto def = Between(kpDefaultRevoluteJointDef(), a, b);
         def.lowerAngle = nan;
         def.motorSpeed = nan;
         return kpCreateRevoluteJoint(worldId, &def);
       },
       "invalid input: kpIsValidFloat( def->lowerAngle ) in kpCreateRevoluteJoint\n"},
      {[&] {
         auto def = Between(kpDefaultDistanceJointDef(), a, b);
         // The length check is strict: zero fails, although zero passes the pogo hertz check
         // below.
         def.length = 0.0f;
         return kpCreateDistanceJoint(worldId, &def);
       },
       "invalid input: kpIsValidFloat( def->length ) && def->length > 0.0f in kpCreateDistanceJoint\n"},
      {[&] {
         auto def = Between(kpDefaultPogoJointDef(), a, b);
         // A negative hertz is refused here, yet kpPogoJoint_SetSpringHertz accepts it further
         // down.
         def.hertz = -1.0f;
         return kpCreatePogoJoint(worldId, &def);
       },
       "invalid input: kpIsValidFloat( def->hertz ) && def->hertz >= 0.0f in kpCreatePogoJoint\n"},
      {[&] {
         auto def = Between(kpDefaultMoverJointDef(), a, b);
         // One infinite component is enough to fail the whole vector check.
         def.maxVelocityForce.y = INFINITY;
         return kpCreateMoverJoint(worldId, &def);
       },
       "invalid input: kpIsValidVec2( def->maxVelocityForce ) in kpCreateMoverJoint\n"},
      {[&] {
         auto def = Between(kpDefaultMotorJointDef(), a, b);
         def.maxSpringTorque = nan;
         return kpCreateMotorJoint(worldId, &def);
       },
       "invalid input: kpIsValidFloat( def->maxSpringTorque ) in kpCreateMotorJoint\n"},
      {[&] {
         auto def = Between(kpDefaultWheelJointDef(), a, b);
         def.upperTranslation = nan;
         return kpCreateWheelJoint(worldId, &def);
       },
       "invalid input: kpIsValidFloat( def->upperTranslation ) in kpCreateWheelJoint\n"},
      {[&] {
         auto def = Between(kpDefaultPrismaticJointDef(), a, b);
         def.targetTranslation = nan;
         return kpCreatePrismaticJoint(worldId, &def);
       },
       "invalid input: kpIsValidFloat( def->targetTranslation ) in kpCreatePrismaticJoint\n"},
  };
  // Clearing the log before each case makes a size of 1 mean that this creation alone logged,
  // exactly once.
  for (const Case& c : cases) {
    log.clear();
    kpJointId id = c.create();
    EXPECT_EQ(id.index1, 0);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], c.message);
  }
  // After all nine refusals no joint id has left the pool and body a lists no joints, so a refusal
  // leaves nothing half made.
  EXPECT_EQ(LiveJointCount(), 0);
  EXPECT_EQ(Rec(a)->jointCount, 0);
}

// ---- Creation and placement -----------------------------------------------------------------------

TEST_F(JointTest, SolverRecordGoesWhereTheBodiesAre) {
  kpBodyId staticA = Body(kpStaticBody);
  kpBodyId staticB = Body(kpStaticBody, {3.0f, 0.0f});
  kpBodyId kinematicA = Body(kpKinematicBody, {0.0f, 3.0f});
  kpBodyId kinematicB = Body(kpKinematicBody, {3.0f, 3.0f});
  kpBodyId dynamic = Body(kpDynamicBody, {6.0f, 0.0f});
  kpBodyId dynamic2 = Body(kpDynamicBody, {7.0f, 0.0f});

  // With no dynamic body the joint is never solved: it sits in the static set with no island and
  // no colour (-1).
  kpJointId bothStatic = Revolute(staticA, staticB);
  EXPECT_EQ(Rec(bothStatic)->setIndex, kp_staticSet);
  EXPECT_EQ(Rec(bothStatic)->islandId, -1);
  EXPECT_EQ(Rec(bothStatic)->colorIndex, -1);

  kpJointId bothKinematic = Revolute(kinematicA, kinematicB);
  // Two kinematic bodies place the joint in the static set as well.
  EXPECT_EQ(Rec(bothKinematic)->setIndex, kp_staticSet);

  // One dynamic body: colours from 22 downwards, never colour 0.
  kpJointId first = Revolute(kinematicA, dynamic);
  kpJointId second = Revolute(dynamic, staticA);
  // The joint from kinematicA takes colour 22. The second joint on the same dynamic body takes 21,
  // because colour 22 already holds that body.
  EXPECT_EQ(Rec(first)->setIndex, kp_awakeSet);
  EXPECT_EQ(Rec(first)->colorIndex, 22);
  EXPECT_EQ(Rec(second)->colorIndex, 21);
  EXPECT_NE(Rec(first)->islandId, -1);

  // Two dynamic bodies: colours from 0 upwards, skipping the ones they hold.
  kpJointId pair = Revolute(dynamic, dynamic2);
  // Colour 0 holds neither body (dynamic sits in 22 and 21), so the joint of two dynamic bodies
  // takes it.
  EXPECT_EQ(Rec(pair)->colorIndex, 0);
  // A joint between two dynamic bodies puts both in one island.
  EXPECT_EQ(Rec(dynamic)->islandId, Rec(dynamic2)->islandId);

  // Disabling comes first, so the new joint's dynamic body is already in the disabled set, and the
  // joint goes there too, with no island.
  kpBody_Disable(dynamic2);
  kpJointId disabled = Revolute(dynamic2, staticB);
  EXPECT_EQ(Rec(disabled)->setIndex, kp_disabledSet);
  EXPECT_EQ(Rec(disabled)->islandId, -1);

  // The solver record keeps the kind and the internal body id, not the public handle. Its
  // constraint softness has a mass scale of 1 before any step.
  EXPECT_EQ(Sim(first)->type, kp_revoluteJoint);
  EXPECT_EQ(Sim(first)->bodyIdA, Rec(kinematicA)->id);
  EXPECT_EQ(Sim(first)->constraintSoftness.massScale, 1.0f);
  // An empty report from CheckWorld is the pass condition used throughout this file.
  EXPECT_EQ(CheckWorld(world), "");
}

TEST_F(JointTest, JoiningSleepingBodiesWakesOrMergesTheirSets) {
  kpBodyId awake = Body(kpDynamicBody);
  kpBodyId sleeperA = Body(kpDynamicBody, {2.0f, 0.0f}, false);
  kpBodyId sleeperB = Body(kpDynamicBody, {4.0f, 0.0f}, false);
  kpBodyId sleeperC = Body(kpDynamicBody, {6.0f, 0.0f}, false);
  kpBodyId ground = Body(kpStaticBody, {0.0f, -5.0f});
  // Bodies created asleep one by one start in separate sleeping sets, which the merge below relies
  // on.
  ASSERT_NE(Rec(sleeperA)->setIndex, Rec(sleeperB)->setIndex);

  // Asleep with a static body: the joint sleeps in the body's set.
  kpJointId toGround = Revolute(sleeperC, ground);
  // A sleeping dynamic body joined to a static one neither wakes nor moves: the joint joins the
  // body's sleeping set.
  EXPECT_EQ(Rec(toGround)->setIndex, Rec(sleeperC)->setIndex);
  EXPECT_GE(Rec(sleeperC)->setIndex, kp_firstSleepingSet);

  // Two sleeping sets become one; nothing wakes.
  kpJointId sleeping = Revolute(sleeperA, sleeperB);
  // Joining two sleepers merges their sets into one without waking them, and the joint goes into
  // the merged set.
  EXPECT_EQ(Rec(sleeperA)->setIndex, Rec(sleeperB)->setIndex);
  EXPECT_EQ(Rec(sleeping)->setIndex, Rec(sleeperA)->setIndex);
  EXPECT_GE(Rec(sleeping)->setIndex, kp_firstSleepingSet);
  // Record and solver record still point at each other after the merge moved them.
  EXPECT_EQ(Sim(sleeping)->jointId, Rec(sleeping)->jointId);
  EXPECT_EQ(CheckWorld(world), "");

  // An awake body wakes the whole set and the joint enters the graph.
  kpJointId waking = Revolute(awake, sleeperB);
  // sleeperA wakes although it is not an end of the new joint, because the merge above put it in
  // sleeperB's set. sleeperC is in its own set and stays asleep.
  EXPECT_TRUE(kpBody_IsAwake(sleeperA));
  EXPECT_EQ(Rec(waking)->setIndex, kp_awakeSet);
  EXPECT_EQ(Rec(sleeping)->setIndex, kp_awakeSet);
  EXPECT_NE(Rec(waking)->colorIndex, -1);
  EXPECT_FALSE(kpBody_IsAwake(sleeperC));
  EXPECT_EQ(CheckWorld(world), "");
}

TEST_F(JointTest, CollideConnectedDecidesTheFateOfExistingContacts) {
  kpBodyId a = Body(kpDynamicBody);
  kpBodyId b = Body(kpDynamicBody, {0.5f, 0.0f});
  kpBodyId c = Body(kpDynamicBody, {-0.5f, 0.0f});
  // Contacts are made by hand between head shapes, so each body has a known contact count before
  // any joint exists.
  world_checks::MakeContact(world, Rec(a)->headShapeId, Rec(b)->headShapeId);
  world_checks::MakeContact(world, Rec(c)->headShapeId, Rec(a)->headShapeId);
  ASSERT_EQ(Rec(a)->contactCount, 2);

  // collideConnected true leaves the existing a–b contact alone.
  kpJointId keep = Revolute(a, b, true);
  EXPECT_EQ(Rec(b)->contactCount, 1);
  // collideConnected false destroys the existing c–a contact: c is left with none and a with only
  // the contact to b.
  kpJointId drop = Revolute(c, a, false);
  EXPECT_EQ(Rec(c)->contactCount, 0);
  EXPECT_EQ(Rec(a)->contactCount, 1);

  // Turning the flag off later destroys the surviving a–b contact too.
  kpJoint_SetCollideConnected(keep, false);
  EXPECT_FALSE(kpJoint_GetCollideConnected(keep));
  EXPECT_EQ(Rec(a)->contactCount, 0);
  EXPECT_EQ(CheckWorld(world), "");

  // Switching it on marks the proxies of one dynamic body as moved so the
  // pair forms again.
  kpDynamicTree* tree = world->broadPhase.trees + kpDynamicBody;
  // The moved list is cleared first, so only proxies marked by the setter are gathered.
  kpDynamicTree_ClearMoved(tree);
  kpJoint_SetCollideConnected(drop, true);
  std::vector<int> moved(16);
  int movedCount = kpDynamicTree_GatherMovedProxies(tree, moved.data());
  // Exactly one proxy is marked, and it is the head shape of a, body B of the joint `drop`.
  ASSERT_EQ(movedCount, 1);
  EXPECT_EQ(moved[0], kpProxyId(world->shapes.data[Rec(a)->headShapeId].proxyKey));
}

TEST_F(JointTest, DestroyWakesBothBodiesAndRetiresTheHandle) {
  // Both bodies are created asleep, and a joint between two sleepers leaves them asleep, as the
  // assertion below shows.
  kpBodyId a = Body(kpDynamicBody, {0.0f, 0.0f}, false);
  kpBodyId b = Body(kpDynamicBody, {1.0f, 0.0f}, false);
  kpJointId joint = Revolute(a, b);
  ASSERT_FALSE(kpBody_IsAwake(a));
  // The generation is saved so the reused slot can be compared against it after destruction.
  uint16_t generation = Rec(joint)->generation;

  // Destroying the joint wakes both bodies and empties a's joint list (count 0, head key -1).
  kpDestroyJoint(joint);
  EXPECT_TRUE(kpBody_IsAwake(a));
  EXPECT_TRUE(kpBody_IsAwake(b));
  EXPECT_FALSE(kpJoint_IsValid(joint));
  EXPECT_EQ(Rec(a)->jointCount, 0);
  EXPECT_EQ(Rec(a)->headJointKey, -1);
  EXPECT_EQ(CheckWorld(world), "");

  // The new joint takes the freed slot with the generation raised by one, so the old handle, with
  // its old generation, stays invalid.
  kpJointId reused = Revolute(a, b);
  EXPECT_EQ(reused.index1, joint.index1);
  EXPECT_EQ(reused.generation, uint16_t(generation + 1));
  EXPECT_TRUE(kpJoint_IsValid(reused));
  EXPECT_FALSE(kpJoint_IsValid(joint));
}

TEST_F(JointTest, DestroyingABodyDestroysItsJoints) {
  kpBodyId a = Body(kpDynamicBody);
  kpBodyId b = Body(kpDynamicBody, {1.0f, 0.0f});
  kpBodyId c = Body(kpDynamicBody, {2.0f, 0.0f});
  kpJointId ab = Revolute(a, b);
  kpJointId bc = Revolute(b, c);
  // Destroying the middle body of a chain removes its joints on both sides and clears them from
  // a's and c's lists.
  kpDestroyBody(b);
  EXPECT_FALSE(kpJoint_IsValid(ab));
  EXPECT_FALSE(kpJoint_IsValid(bc));
  EXPECT_EQ(Rec(a)->jointCount, 0);
  EXPECT_EQ(Rec(c)->jointCount, 0);
  EXPECT_EQ(CheckWorld(world), "");
}

// A joint whose two ends are the same body sits twice in that body's joint
// list; every walk of the list must still treat it as one joint.
TEST_F(JointTest, JointToItsOwnBodySurvivesEveryBodyOperation) {
  kpBodyId a = Body(kpDynamicBody);
  kpBodyId other = Body(kpDynamicBody, {3.0f, 0.0f});
  // A joint whose two ends are the same body. The steps, disable and enable, type changes and
  // sleep that follow each walk a's joint list, and the world must check clean after every one.
  kpJointId self = Revolute(a, a);
  kpJointId ab = Revolute(a, other);
  ASSERT_EQ(CheckWorld(world), "");
  for (int i = 0; i < 5; ++i) kpWorld_Step(worldId, 1.0f / 60.0f, 4);
  ASSERT_EQ(CheckWorld(world), "");
  kpBody_Disable(a);
  ASSERT_EQ(CheckWorld(world), "");
  kpBody_Enable(a);
  ASSERT_EQ(CheckWorld(world), "");
  kpBody_SetType(a, kpStaticBody);
  ASSERT_EQ(CheckWorld(world), "");
  kpBody_SetType(a, kpDynamicBody);
  ASSERT_EQ(CheckWorld(world), "");
  kpBody_SetAwake(a, false);
  ASSERT_EQ(CheckWorld(world), "");
  kpBody_SetAwake(a, true);
  for (int i = 0; i < 5; ++i) kpWorld_Step(worldId, 1.0f / 60.0f, 4);
  ASSERT_EQ(CheckWorld(world), "");
  // Destroying the body must remove the self joint once and the joint to `other`, leaving `other`
  // with no joints.
  kpDestroyBody(a);
  EXPECT_FALSE(kpJoint_IsValid(self));
  EXPECT_FALSE(kpJoint_IsValid(ab));
  EXPECT_EQ(Rec(other)->jointCount, 0);
  EXPECT_EQ(CheckWorld(world), "");
}

TEST_F(JointTest, TypeChangesMoveJointsWithoutLeavingCopies) {
  kpBodyId staticA = Body(kpStaticBody, {0.0f, -4.0f});
  kpBodyId staticB = Body(kpStaticBody, {4.0f, -4.0f});
  // A joint that stays in the static set throughout, so any copy of the moving joint left behind
  // there would show when the set is checked empty.
  kpJointId staticJoint = Revolute(staticA, staticB);
  kpBodyId a = Body(kpDynamicBody);
  kpBodyId b = Body(kpDynamicBody, {1.0f, 0.0f});
  kpJointId joint = Revolute(a, b);

  // With a static and b still dynamic the joint stays solved. With both static, it moves to the
  // static set.
  kpBody_SetType(a, kpStaticBody);
  ASSERT_EQ(CheckWorld(world), "");
  kpBody_SetType(b, kpStaticBody);
  ASSERT_EQ(CheckWorld(world), "");
  EXPECT_EQ(Rec(joint)->setIndex, kp_staticSet);
  // One body dynamic again takes the joint back to the awake set.
  kpBody_SetType(a, kpDynamicBody);
  ASSERT_EQ(CheckWorld(world), "");
  EXPECT_EQ(Rec(joint)->setIndex, kp_awakeSet);
  kpDestroyJoint(staticJoint);
  ASSERT_EQ(CheckWorld(world), "");
  // Once the fixed static joint is gone the static set holds no joints, so the moving joint left
  // no copy there.
  EXPECT_EQ(world->solverSets.data[kp_staticSet].jointSims.count, 0);
  EXPECT_EQ(Sim(joint)->jointId, Rec(joint)->jointId);
}

TEST_F(JointTest, LockedWorldCreatesNothingAndKindOperationsDoNothing) {
  kpBodyId a = Body(kpDynamicBody);
  kpBodyId b = Body(kpDynamicBody, {1.0f, 0.0f});
  kpJointId joint = Revolute(a, b);
  // Limits set before the lock, so any change while locked would show as an upper limit other than
  // 1.
  kpRevoluteJoint_SetLimits(joint, -1.0f, 1.0f);

  // Setting the lock by hand stands for a world in the middle of a step.
  world->locked = true;
  log.clear();
  // Creation while locked returns a zero id.
  EXPECT_EQ(Revolute(a, b).index1, 0);
  kpRevoluteJoint_SetLimits(joint, -0.5f, 0.5f);
  // The getter also does nothing while locked and returns 0, although the stored limit is 1.
  EXPECT_EQ(kpRevoluteJoint_GetUpperLimit(joint), 0.0f);
  // Destroying and waking while locked are ignored: the joint is still valid and counted
  // afterwards.
  kpDestroyJoint(joint);
  kpJoint_WakeBodies(joint);
  // The frame setters do not look at the lock.
  kpJoint_SetLocalFrameA(joint, {{0.25f, 0.0f}, {1.0f, 0.0f}});
  world->locked = false;

  // Refusals caused by the lock are silent; nothing is logged.
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(kpJoint_IsValid(joint));
  EXPECT_EQ(LiveJointCount(), 1);
  EXPECT_EQ(kpRevoluteJoint_GetUpperLimit(joint), 1.0f);
  // The frame set while locked was kept, unlike the limits.
  EXPECT_EQ(kpJoint_GetLocalFrameA(joint).p.x, 0.25f);
}

// ---- Common operations ----------------------------------------------------------------------------

TEST_F(JointTest, CommonOperationsReadAndWriteTheRecords) {
  kpBodyId a = Body(kpDynamicBody);
  kpBodyId b = Body(kpDynamicBody, {1.0f, 0.0f});
  auto def = Between(kpDefaultWeldJointDef(), a, b);
  int tag = 7;
  // A pointer to a local is enough, because the user data is only compared, never dereferenced.
  def.base.userData = &tag;
  kpJointId joint = kpCreateWeldJoint(worldId, &def);

  EXPECT_EQ(kpJoint_GetType(joint), kp_weldJoint);
  EXPECT_EQ(kpJoint_GetBodyB(joint).index1, b.index1);
  EXPECT_EQ(kpJoint_GetBodyB(joint).generation, b.generation);
  EXPECT_EQ(kpJoint_GetWorld(joint).index1, worldId.index1);
  EXPECT_EQ(kpJoint_GetWorld(joint).generation, worldId.generation);
  EXPECT_EQ(kpJoint_GetUserData(joint), &tag);

  log.clear();
  // Each of the three calls is invalid, with a zero rotation, a negative ratio and a negative
  // threshold. Each logs one line and changes nothing.
  kpJoint_SetLocalFrameB(joint, {{1.0f, 2.0f}, {0.0f, 0.0f}});
  kpJoint_SetConstraintTuning(joint, 30.0f, -1.0f);
  kpJoint_SetForceThreshold(joint, -2.0f);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "invalid input: kpIsValidTransform( localFrame ) in kpJoint_SetLocalFrameB\n");
  EXPECT_EQ(log[1],
            "invalid input: kpIsValidFloat( dampingRatio ) && dampingRatio >= 0.0f in kpJoint_SetConstraintTuning\n");
  EXPECT_EQ(log[2], "invalid input: kpIsValidFloat( threshold ) && threshold >= 0.0f in kpJoint_SetForceThreshold\n");
  float hertz, ratio;
  kpJoint_GetConstraintTuning(joint, &hertz, &ratio);
  // The tuning is still the weld default of 60 Hz and ratio 2, because the call with ratio -1 was
  // refused as a whole, its valid 30 Hz included.
  EXPECT_EQ(hertz, 60.0f);
  EXPECT_EQ(ratio, 2.0f);
  EXPECT_EQ(kpJoint_GetLocalFrameB(joint).q.c, 1.0f);

  kpJoint_SetConstraintTuning(joint, 30.0f, 0.5f);
  kpJoint_SetTorqueThreshold(joint, 12.0f);
  kpJoint_GetConstraintTuning(joint, &hertz, &ratio);
  EXPECT_EQ(hertz, 30.0f);
  EXPECT_EQ(ratio, 0.5f);
  EXPECT_EQ(kpJoint_GetTorqueThreshold(joint), 12.0f);
  // The force threshold keeps its default, FLT_MAX, because -2 was refused.
  EXPECT_EQ(kpJoint_GetForceThreshold(joint), FLT_MAX);
}

TEST_F(JointTest, KindsWithoutTorqueReportNone) {
  kpBodyId a = Body(kpDynamicBody);
  kpBodyId b = Body(kpDynamicBody, {1.0f, 0.0f});
  // Set by hand because no step has run to set it.
  world->inv_h = 240.0f;
  std::vector<kpJointId> joints;
  auto distance = Between(kpDefaultDistanceJointDef(), a, b);
  joints.push_back(kpCreateDistanceJoint(worldId, &distance));
  auto filter = Between(kpDefaultFilterJointDef(), a, b);
  joints.push_back(kpCreateFilterJoint(worldId, &filter));
  auto mover = Between(kpDefaultMoverJointDef(), a, b);
  joints.push_back(kpCreateMoverJoint(worldId, &mover));
  auto pogo = Between(kpDefaultPogoJointDef(), a, b);
  // A nonzero impulse in the pogo definition still yields no torque.
  pogo.impulse = 3.0f;
  joints.push_back(kpCreatePogoJoint(worldId, &pogo));
  for (kpJointId joint : joints) {
    kpJointSim* sim = Sim(joint);
    // Fill every kind byte: a torque read from the wrong field would show.
    memset(static_cast<void*>(&sim->distanceJoint), 0x3F, 160);
    EXPECT_EQ(kpJoint_GetConstraintTorque(joint), 0.0f) << kpJoint_GetType(joint);
  }
  // The filter joint reports no force either.
  EXPECT_EQ(kpJoint_GetConstraintForce(joints[1]).x, 0.0f);
}

TEST_F(JointTest, SeparationReportsOnlyTheRigidParts) {
  // b sits at (3, 4) from a at the origin, 5 apart, and the default frames are at each body's
  // origin.
  kpBodyId a = Body(kpStaticBody);
  kpBodyId b = Body(kpDynamicBody, {3.0f, 4.0f});

  kpJointId revolute = Revolute(a, b);
  // Nothing keeps the revolute anchors together, so the whole gap of 5 counts, and the joint has
  // no rigid angle.
  EXPECT_EQ(kpJoint_GetLinearSeparation(revolute), 5.0f);
  EXPECT_EQ(kpJoint_GetAngularSeparation(revolute), 0.0f);

  auto weldDef = Between(kpDefaultWeldJointDef(), a, b);
  // Frame B at (-3, -4) on b falls on a's origin, so the linear error is 0. The rotated frame
  // leaves an angular error of 0.5.
  weldDef.base.localFrameB.p = {-3.0f, -4.0f};
  weldDef.base.localFrameB.q = kpMakeRot(0.5f);
  kpJointId rigid = kpCreateWeldJoint(worldId, &weldDef);
  EXPECT_EQ(kpJoint_GetLinearSeparation(rigid), 0.0f);
  EXPECT_NEAR(kpJoint_GetAngularSeparation(rigid), 0.5f, 2e-3f);  // approximate sine and arctangent
  // With a spring on the angle the angular part is soft and reports 0.
  weldDef.angularHertz = 2.0f;
  EXPECT_EQ(kpJoint_GetAngularSeparation(kpCreateWeldJoint(worldId, &weldDef)), 0.0f);

  // A slider along x: across-axis error 4, translation 3 against limits [-1, 1].
  auto prismaticDef = Between(kpDefaultPrismaticJointDef(), a, b);
  // The default axis is x, so the 4 across the axis counts while the 3 along it is free. Limits of
  // [-1, 1] add 3 - 1 = 2, which gives sqrt(4² + 2²) = sqrt(20).
  kpJointId prismatic = kpCreatePrismaticJoint(worldId, &prismaticDef);
  EXPECT_EQ(kpJoint_GetLinearSeparation(prismatic), 4.0f);
  kpPrismaticJoint_EnableLimit(prismatic, true);
  kpPrismaticJoint_SetLimits(prismatic, -1.0f, 1.0f);
  EXPECT_EQ(kpJoint_GetLinearSeparation(prismatic), sqrtf(20.0f));

  auto distanceDef = Between(kpDefaultDistanceJointDef(), a, b);
  distanceDef.length = 2.0f;
  kpJointId distance = kpCreateDistanceJoint(worldId, &distanceDef);
  // A rigid length of 2 against an actual distance of 5 gives 3.
  EXPECT_EQ(kpJoint_GetLinearSeparation(distance), 3.0f);
  kpDistanceJoint_EnableSpring(distance, true);
  // With the spring on, length is no longer rigid and reports 0. Limits of [1, 4.5] bring back
  // only the 5 - 4.5 = 0.5 past the upper limit.
  EXPECT_EQ(kpJoint_GetLinearSeparation(distance), 0.0f);
  kpDistanceJoint_EnableLimit(distance, true);
  kpDistanceJoint_SetLimits(distance, 1.0f, 4.5f);
  EXPECT_EQ(kpJoint_GetLinearSeparation(distance), 0.5f);
}

// ---- Kind operations ------------------------------------------------------------------------------

TEST_F(JointTest, RevoluteAnglesAreOrderedAndBounded) {
  kpBodyId a = Body(kpDynamicBody);
  kpBodyId b = Body(kpDynamicBody, {1.0f, 0.0f});
  auto def = Between(kpDefaultRevoluteJointDef(), a, b);
  // At creation the target is clamped and the reversed limits are swapped into order, then clamped
  // to the range the expected bits give.
  def.targetAngle = 5.0f;
  def.lowerAngle = 4.0f;
  def.upperAngle = -4.0f;
  kpJointId joint = kpCreateRevoluteJoint(worldId, &def);
  EXPECT_EQ(Bits(kpRevoluteJoint_GetTargetAngle(joint)), 0x40490FDBu);  // pi
  EXPECT_EQ(Bits(kpRevoluteJoint_GetLowerLimit(joint)), 0xC0470D23u);   // -0.99 pi
  EXPECT_EQ(Bits(kpRevoluteJoint_GetUpperLimit(joint)), 0x40470D23u);

  // The target setter stores 5 unclamped, unlike the definition path. The limit setter swaps the
  // reversed pair.
  kpRevoluteJoint_SetTargetAngle(joint, 5.0f);
  EXPECT_EQ(kpRevoluteJoint_GetTargetAngle(joint), 5.0f);
  kpRevoluteJoint_SetLimits(joint, 1.0f, -1.0f);
  EXPECT_EQ(kpRevoluteJoint_GetLowerLimit(joint), -1.0f);
  EXPECT_EQ(kpRevoluteJoint_GetUpperLimit(joint), 1.0f);

  log.clear();
  kpRevoluteJoint_SetTargetMotorSpeed(joint, std::numeric_limits<float>::quiet_NaN());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "invalid input: kpIsValidFloat( motorSpeed ) in kpRevoluteJoint_SetTargetMotorSpeed\n");
}

TEST_F(JointTest, EnablingAPartClearsItsImpulseOnlyWhenTheFlagChanges) {
  kpBodyId a = Body(kpDynamicBody);
  kpBodyId b = Body(kpDynamicBody, {1.0f, 0.0f});
  kpJointId revolute = Revolute(a, b);
  kpRevoluteJoint& r = Sim(revolute)->revoluteJoint;
  // The motor is switched on first, so the second call with the same flag is a no-op that keeps
  // the impulse of 2.
  kpRevoluteJoint_EnableMotor(revolute, true);
  r.motorImpulse = 2.0f;
  kpRevoluteJoint_EnableMotor(revolute, true);
  EXPECT_EQ(r.motorImpulse, 2.0f);
  // Off then on is a real change, and it clears the motor impulse.
  kpRevoluteJoint_EnableMotor(revolute, false);
  kpRevoluteJoint_EnableMotor(revolute, true);
  EXPECT_EQ(r.motorImpulse, 0.0f);
  r.lowerImpulse = r.upperImpulse = 1.0f;
  // Setting the limits keeps the limit impulses. Turning the limit on from off clears them.
  kpRevoluteJoint_SetLimits(revolute, -1.0f, 1.0f);
  EXPECT_EQ(r.lowerImpulse, 1.0f);
  kpRevoluteJoint_EnableLimit(revolute, true);
  EXPECT_EQ(r.upperImpulse, 0.0f);

  auto prismaticDef = Between(kpDefaultPrismaticJointDef(), a, b);
  prismaticDef.enableLimit = true;
  // The limit is already on at creation, so only the off-then-on pair below counts as a change.
  kpJointId prismatic = kpCreatePrismaticJoint(worldId, &prismaticDef);
  kpPrismaticJoint& p = Sim(prismatic)->prismaticJoint;
  p.lowerImpulse = p.upperImpulse = 1.0f;
  kpPrismaticJoint_EnableLimit(prismatic, false);
  kpPrismaticJoint_EnableLimit(prismatic, true);
  EXPECT_EQ(p.lowerImpulse, 0.0f);
  EXPECT_EQ(p.upperImpulse, 0.0f);

  // The distance joint's spring and limit switches clear nothing; a new rest
  // length clears all but the motor impulse.
  auto distanceDef = Between(kpDefaultDistanceJointDef(), a, b);
  kpJointId distance = kpCreateDistanceJoint(worldId, &distanceDef);
  kpDistanceJoint& d = Sim(distance)->distanceJoint;
  // All four impulses are set to 1, so a setter that clears one of them leaves a 0 to see.
  d.impulse = d.lowerImpulse = d.upperImpulse = d.motorImpulse = 1.0f;
  kpDistanceJoint_EnableSpring(distance, true);
  kpDistanceJoint_EnableLimit(distance, true);
  EXPECT_EQ(d.impulse, 1.0f);
  kpDistanceJoint_SetRestLength(distance, 2.0f);
  EXPECT_EQ(d.impulse, 0.0f);
  EXPECT_EQ(d.upperImpulse, 0.0f);
  EXPECT_EQ(d.motorImpulse, 1.0f);
}

TEST_F(JointTest, RangeSettersOrderAndClampAsEachKindSays) {
  kpBodyId a = Body(kpDynamicBody);
  kpBodyId b = Body(kpDynamicBody, {1.0f, 0.0f});
  // The least length the distance joint takes, both for its rest length and for its lower limit.
  const float slop = kpLinearSlop();

  auto distanceDef = Between(kpDefaultDistanceJointDef(), a, b);
  // A rest length below slop is raised to slop. The reversed limits are not swapped at creation:
  // the upper becomes max(min, max) and both read 3.
  distanceDef.length = 0.001f;
  distanceDef.minLength = 3.0f;
  distanceDef.maxLength = 2.0f;
  kpJointId distance = kpCreateDistanceJoint(worldId, &distanceDef);
  EXPECT_EQ(kpDistanceJoint_GetRestLength(distance), slop);
  EXPECT_EQ(kpDistanceJoint_GetLowerLimit(distance), 3.0f);
  EXPECT_EQ(kpDistanceJoint_GetUpperLimit(distance), 3.0f);  // max(min, max) at creation
  // The setter swaps a reversed pair instead, giving [2, 5].
  kpDistanceJoint_SetLimits(distance, 5.0f, 2.0f);
  EXPECT_EQ(kpDistanceJoint_GetLowerLimit(distance), 2.0f);
  EXPECT_EQ(kpDistanceJoint_GetUpperLimit(distance), 5.0f);
  // The lower limit is raised to slop and the upper lowered to kpHuge().
  kpDistanceJoint_SetLimits(distance, -1.0f, 1e9f);
  EXPECT_EQ(kpDistanceJoint_GetLowerLimit(distance), slop);
  EXPECT_EQ(kpDistanceJoint_GetUpperLimit(distance), kpHuge());
  // The spring force range is swapped into order as well.
  kpDistanceJoint_SetSpringForceRange(distance, 4.0f, -4.0f);
  float lower, upper;
  kpDistanceJoint_GetSpringForceRange(distance, &lower, &upper);
  EXPECT_EQ(lower, -4.0f);
  EXPECT_EQ(upper, 4.0f);

  auto prismaticDef = Between(kpDefaultPrismaticJointDef(), a, b);
  kpJointId prismatic = kpCreatePrismaticJoint(worldId, &prismaticDef);
  // Prismatic and wheel limit setters both swap a reversed pair.
  kpPrismaticJoint_SetLimits(prismatic, 3.0f, -1.0f);
  EXPECT_EQ(kpPrismaticJoint_GetLowerLimit(prismatic), -1.0f);
  EXPECT_EQ(kpPrismaticJoint_GetUpperLimit(prismatic), 3.0f);

  auto wheelDef = Between(kpDefaultWheelJointDef(), a, b);
  kpJointId wheel = kpCreateWheelJoint(worldId, &wheelDef);
  kpWheelJoint_SetLimits(wheel, 0.5f, -0.5f);
  EXPECT_EQ(kpWheelJoint_GetLowerLimit(wheel), -0.5f);
  EXPECT_EQ(kpWheelJoint_GetUpperLimit(wheel), 0.5f);

  auto motorDef = Between(kpDefaultMotorJointDef(), a, b);
  kpJointId motor = kpCreateMotorJoint(worldId, &motorDef);
  // A negative maximum spring force is clamped up to 0, and a positive maximum torque is kept as
  // given.
  kpMotorJoint_SetMaxSpringForce(motor, -5.0f);
  kpMotorJoint_SetMaxSpringTorque(motor, 3.0f);
  EXPECT_EQ(kpMotorJoint_GetMaxSpringForce(motor), 0.0f);
  EXPECT_EQ(kpMotorJoint_GetMaxSpringTorque(motor), 3.0f);

  // Pogo setters take what the definition refuses.
  auto pogoDef = Between(kpDefaultPogoJointDef(), a, b);
  kpJointId pogo = kpCreatePogoJoint(worldId, &pogoDef);
  // Both negative values are stored as given, with no clamp or log.
  kpPogoJoint_SetSpringHertz(pogo, -2.0f);
  kpPogoJoint_SetRestLength(pogo, -1.0f);
  EXPECT_EQ(kpPogoJoint_GetSpringHertz(pogo), -2.0f);
  EXPECT_EQ(kpPogoJoint_GetRestLength(pogo), -1.0f);
}

TEST_F(JointTest, KindRecordsStartZeroedAndHoldTheirDefinition) {
  kpBodyId a = Body(kpDynamicBody);
  kpBodyId b = Body(kpDynamicBody, {1.0f, 0.0f});
  // A slot reused after a kind with more bytes keeps nothing of it.
  auto motorDef = Between(kpDefaultMotorJointDef(), a, b);
  // The motor record is filled with a nonzero pattern and then destroyed, so the mover created
  // next can take its slot and show any byte that survives.
  kpJointId motor = kpCreateMotorJoint(worldId, &motorDef);
  memset(static_cast<void*>(&Sim(motor)->motorJoint), 0x5A, sizeof(kpMotorJoint));
  kpDestroyJoint(motor);

  auto moverDef = Between(kpDefaultMoverJointDef(), a, b);
  // The mover definition sets only linearVelocity and maxVelocityForce, so every field from
  // linearImpulse onward must come from zeroing.
  moverDef.linearVelocity = {1.0f, -2.0f};
  moverDef.maxVelocityForce = {10.0f, 0.0f};
  kpJointId mover = kpCreateMoverJoint(worldId, &moverDef);
  const kpJointSim* sim = Sim(mover);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(sim);
  EXPECT_EQ(sim->moverJoint.linearVelocity.y, -2.0f);
  EXPECT_EQ(kpMoverJoint_GetMaxVelocityForce(mover).x, 10.0f);
  // Everything after what the definition sets, to the record's end, is zero.
  const size_t set_end = offsetof(kpJointSim, moverJoint) + offsetof(kpMoverJoint, linearImpulse);
  for (size_t i = set_end; i < sizeof(kpJointSim); ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

}  // namespace
