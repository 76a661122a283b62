/*
 * Checks the pure parts of the mechanism code and the bodies it builds. The first tests cover how
 * a description's kind, trigger, step and path set the initial state, how waypoints are looked up,
 * and which rest pose each kind takes for a given state. The build tests create bodies in a
 * fixture world from a state with no saved poses and compare them with kestu_mech_rest_pose, so
 * the builder and the pose function must agree exactly. Further cases check the shape settings
 * taken from the description, and that saved poses override rest poses. Every expected number
 * comes from Desc's fixed geometry.
 */
#include <gtest/gtest.h>

#include "game/kestu_game.h"
#include "tests/game/game_world_fixture.h"

namespace {

using game_world_fixture::GameWorldTest;

// Fixed geometry for every case: position (2, 3), half size (1, 0.25), other end (6, 7) and travel
// 1.5. The kind's default speed is kept only when positive, otherwise it becomes 2. Expected poses
// below are worked from these; for example, a sunk counterweight sits at y 3 - 1.5 = 1.5.
kestu_mech_desc Desc(int kind) {
  kestu_mech_desc desc;
  kestu_mech_desc_default(&desc, kind);
  desc.pos = {2.0f, 3.0f};
  desc.half = {1.0f, 0.25f};
  desc.to = {6.0f, 7.0f};
  desc.speed = desc.speed > 0.0f ? desc.speed : 2.0f;
  desc.travel = 1.5f;
  return desc;
}

// Each row gives the expected target and on, while dir, wait and last must come out as 1, 0 and 0
// for every row. A platform aims at waypoint 1 only when its path is not empty, and starts on only
// with no trigger and no stepping. A NOT relay starts on and an OR relay starts off.
TEST(MechanismStateTest, InitialStateFollowsKindTriggerAndPath) {
  struct Case {
    const char* name;
    kestu_mech_desc desc;
    uint8_t target, on;
  };
  kestu_mech_desc platform = Desc(KESTU_MECH_PLATFORM);
  // One waypoint is enough for a target of 1; each variant below copies this and changes one
  // field.
  platform.path_count = 1;
  kestu_mech_desc triggered = platform;
  triggered.trigger = 5;
  kestu_mech_desc stepping = platform;
  stepping.step = 1;
  kestu_mech_desc pathless = Desc(KESTU_MECH_PLATFORM);
  kestu_mech_desc motor = Desc(KESTU_MECH_MOTOR);
  kestu_mech_desc triggeredBelt = Desc(KESTU_MECH_BELT);
  triggeredBelt.trigger = 9;
  kestu_mech_desc notRelay = Desc(KESTU_MECH_RELAY);
  notRelay.op = KESTU_RELAY_NOT;
  kestu_mech_desc orRelay = Desc(KESTU_MECH_RELAY);
  orRelay.op = KESTU_RELAY_OR;
  const Case cases[] = {
      {"platform with a path", platform, 1, 1},
      {"triggered platform", triggered, 1, 0},
      {"stepping platform", stepping, 1, 0},
      {"platform without a path", pathless, 0, 1},
      {"motor", motor, 0, 1},
      {"bouncer", Desc(KESTU_MECH_BOUNCER), 0, 1},
      {"triggered belt", triggeredBelt, 0, 0},
      {"not relay", notRelay, 0, 1},
      {"or relay", orRelay, 0, 0},
      {"lever", Desc(KESTU_MECH_LEVER), 0, 0},
      {"dispenser", Desc(KESTU_MECH_DISPENSER), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kestu_mech_state state;
    // Filling with 0xAB first makes any field that kestu_mech_state_init leaves unwritten show up
    // as a wrong value instead of a lucky zero.
    std::memset(&state, 0xAB, sizeof state);
    kestu_mech_state_init(&state, &c.desc);
    EXPECT_EQ(state.target, c.target);
    EXPECT_EQ(state.dir, 1);
    EXPECT_EQ(state.wait, 0);
    EXPECT_EQ(state.on, c.on);
    EXPECT_EQ(state.last, 0);
  }
}

// Waypoints count from 1; 0, anything beyond the path and anything beyond
// the array (a count larger than 8 is read as 8) is home.
TEST(MechanismStateTest, WaypointsBeyondThePathAreHome) {
  kestu_mech_desc desc = Desc(KESTU_MECH_PLATFORM);
  for (int i = 0; i < KESTU_MAX_PATH; ++i) {
    // Waypoint i is stored at index i - 1, so with count 3, index 3 reads path_x[2] = 12 and
    // path_y[2] = -2. Index 0 gives home, the desc position (2, 3).
    desc.path_x[i] = float(10 + i);
    desc.path_y[i] = float(-i);
  }
  desc.path_count = 3;
  struct Case {
    int pathCount, index;
    float x, y;
  };
  // With count 12, index 8 still resolves to the last array slot, (17, -7), and index 9 falls back
  // home. A negative count gives home for any index.
  const Case cases[] = {{3, 0, 2, 3},    {3, 1, 10, 0}, {3, 3, 12, -2}, {3, 4, 2, 3}, {3, -1, 2, 3},
                        {12, 8, 17, -7}, {12, 9, 2, 3}, {12, 12, 2, 3}, {-4, 1, 2, 3}};
  for (const Case& c : cases) {
    desc.path_count = c.pathCount;
    float x, y;
    kestu_mech_waypoint(&desc, c.index, &x, &y);
    EXPECT_EQ(x, c.x) << c.pathCount << " " << c.index;
    EXPECT_EQ(y, c.y) << c.pathCount << " " << c.index;
  }
}

TEST(MechanismStateTest, RestPosesFollowTheState) {
  struct Case {
    const char* name;
    kestu_mech_desc desc;
    kestu_mech_state state;
    bool second;
    kpVec2 pos;
    float angle;
  };
  kestu_mech_desc lever = Desc(KESTU_MECH_LEVER);        // angle 0.6, pivot (2, 3), hy 0.25
  kestu_mech_desc trapdoor = Desc(KESTU_MECH_TRAPDOOR);  // angle 1.5, hinge (2.25, 3), arm 0.75
  kestu_mech_desc bouncer = Desc(KESTU_MECH_BOUNCER);
  bouncer.angle = 0.3f;
  // Lever on mirrors the off angle, and an open trapdoor turns its arm by -1.5 around the hinge.
  // The expected positions are built with the engine's own rotation, so they can match exactly.
  kpRot leverOff = kpMakeRot(0.6f), leverOn = kpMakeRot(-0.6f), trapdoorOpen = kpMakeRot(-1.5f);
  // Positional initialisers: the first field is the target and the fourth is on, as the names off,
  // on, target1 and target2 show.
  const kestu_mech_state off = {0, 1, 0, 0, 0}, on = {0, 1, 0, 1, 0};
  const kestu_mech_state target1 = {1, 1, 0, 0, 0}, target2 = {2, 1, 0, 0, 0};
  // Only the counterweight has a second body. It starts at the other end (6, 7) and rises by the
  // travel to 8.5 while the first body sinks to 1.5. A platform rests at home whatever its target,
  // a closing trapdoor (target 2) rests closed, and asking for a second body that a kind lacks
  // yields an all-zero pose.
  const Case cases[] = {
      {"lever off", lever, off, false, kpAdd({2, 3}, kpRotateVector(leverOff, {0, 0.25f})), 0.6f},
      {"lever on", lever, on, false, kpAdd({2, 3}, kpRotateVector(leverOn, {0, 0.25f})), -0.6f},
      {"gate closed", Desc(KESTU_MECH_GATE), off, false, {2, 3}, 0},
      {"gate open", Desc(KESTU_MECH_GATE), target1, false, {6, 7}, 0},
      {"trapdoor closed", trapdoor, off, false, {3.0f, 3.0f}, 0},
      {"trapdoor open", trapdoor, target1, false, kpAdd({2.25f, 3}, kpRotateVector(trapdoorOpen, {0.75f, 0})), -1.5f},
      {"trapdoor closing", trapdoor, target2, false, {3.0f, 3.0f}, 0},
      {"counterweight up", Desc(KESTU_MECH_COUNTERWEIGHT), off, false, {2, 3}, 0},
      {"counterweight sunk", Desc(KESTU_MECH_COUNTERWEIGHT), target1, false, {2, 1.5f}, 0},
      {"counterweight other", Desc(KESTU_MECH_COUNTERWEIGHT), off, true, {6, 7}, 0},
      {"counterweight other risen", Desc(KESTU_MECH_COUNTERWEIGHT), target1, true, {6, 8.5f}, 0},
      {"bouncer", bouncer, off, false, {2, 3}, 0.3f},
      {"platform away from home", Desc(KESTU_MECH_PLATFORM), target2, false, {2, 3}, 0},
      {"no second body", Desc(KESTU_MECH_GATE), target1, true, {0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kestu_mech_pose pose;
    kestu_mech_rest_pose(&c.desc, &c.state, c.second, &pose);
    EXPECT_EQ(pose.pos.x, c.pos.x);
    EXPECT_EQ(pose.pos.y, c.pos.y);
    // Rotations are compared bit for bit, so the rest pose must give exactly the cosine and sine
    // that kpMakeRot gives for the case's angle.
    kpRot expected = kpMakeRot(c.angle);
    EXPECT_EQ(pose.rot.c, expected.c);
    EXPECT_EQ(pose.rot.s, expected.s);
    // No case expects a rest pose to carry linear or angular velocity.
    EXPECT_EQ(pose.vel.x, 0.0f);
    EXPECT_EQ(pose.vel.y, 0.0f);
    EXPECT_EQ(pose.w, 0.0f);
  }
}

// Building from a state without poses puts every body at its rest pose,
// with the joint set up for that state.
class MechanismBuildTest : public GameWorldTest {};

// Expected body types: platforms, plates, gates, counterweights and the unknown kind 0 are
// kinematic; motors, levers and trapdoors are dynamic; bouncers, belts and buttons are static.
TEST_F(MechanismBuildTest, BuildingFromAStateGivesItsRestPose) {
  struct Case {
    int kind;
    kestu_mech_state state;
    kpBodyType type;
  };
  const Case cases[] = {
      {KESTU_MECH_PLATFORM, {2, -1, 0, 1, 0}, kpKinematicBody},
      {KESTU_MECH_MOTOR, {0, 1, 0, 1, 0}, kpDynamicBody},
      {KESTU_MECH_LEVER, {0, 1, 0, 1, 0}, kpDynamicBody},
      {KESTU_MECH_LEVER, {0, 1, 0, 0, 0}, kpDynamicBody},
      {KESTU_MECH_PLATE, {0, 1, 0, 1, 0}, kpKinematicBody},
      {KESTU_MECH_GATE, {1, 1, 0, 1, 0}, kpKinematicBody},
      {KESTU_MECH_TRAPDOOR, {1, 1, 9, 1, 0}, kpDynamicBody},
      {KESTU_MECH_TRAPDOOR, {2, 1, 0, 0, 0}, kpDynamicBody},
      {KESTU_MECH_COUNTERWEIGHT, {1, 1, 0, 1, 0}, kpKinematicBody},
      {KESTU_MECH_BOUNCER, {0, 1, 0, 1, 0}, kpStaticBody},
      {KESTU_MECH_BELT, {0, 1, 0, 1, 0}, kpStaticBody},
      {KESTU_MECH_BUTTON, {0, 1, 0, 0, 0}, kpStaticBody},
      {0, {0, 1, 0, 0, 0}, kpKinematicBody},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << kestu_mech_kind_name(c.kind) << " target " << int(c.state.target) << " on "
                                    << int(c.state.on));
    kestu_mech_desc desc = Desc(c.kind);
    // Gives the belt a nonzero angle, so the transform comparison checks its rotation as well as
    // its position.
    desc.angle = c.kind == KESTU_MECH_BELT ? 0.2f : desc.angle;
    kestu_mech_bodies bodies;
    // No saved poses are passed, so the state alone decides where each body goes.
    kestu_mech_build(&desc, world, nullptr, nullptr, &c.state, &bodies);
    ASSERT_TRUE(kpBody_IsValid(bodies.body));
    EXPECT_EQ(kpBody_GetType(bodies.body), c.type);
    kestu_mech_pose rest;
    kestu_mech_rest_pose(&desc, &c.state, false, &rest);
    kpTransform transform = kpBody_GetTransform(bodies.body);
    EXPECT_EQ(transform.p.x, rest.pos.x);
    EXPECT_EQ(transform.p.y, rest.pos.y);
    EXPECT_EQ(transform.q.c, rest.rot.c);
    EXPECT_EQ(transform.q.s, rest.rot.s);
    // The second body and the joint must exist exactly when the kind table says the kind has them.
    EXPECT_EQ(kpBody_IsValid(bodies.body2), kestu_mech_has_second(c.kind));
    if (kestu_mech_has_second(c.kind)) {
      kestu_mech_rest_pose(&desc, &c.state, true, &rest);
      EXPECT_EQ(kpBody_GetPosition(bodies.body2).x, rest.pos.x);
      EXPECT_EQ(kpBody_GetPosition(bodies.body2).y, rest.pos.y);
    }
    EXPECT_EQ(kpJoint_IsValid(bodies.joint), kestu_mech_has_joint(c.kind));
    // The engine's rotations and angles are approximations good to about 1e-3.
    if (c.kind == KESTU_MECH_LEVER) {
      // The lever's motor drives toward -0.6 when on (speed -4) and toward +0.6 when off (speed
      // 4), and the built joint already sits at that angle.
      EXPECT_EQ(kpRevoluteJoint_GetTargetMotorSpeed(bodies.joint), c.state.on ? -4.0f : 4.0f);
      EXPECT_NEAR(kpRevoluteJoint_GetCurrentAngle(bodies.joint), c.state.on ? -0.6f : 0.6f, 2e-3f);
    }
    if (c.kind == KESTU_MECH_TRAPDOOR) {
      // The trapdoor's motor runs only while closing (target 2). Its lower limit is -1.5 in both
      // phases built here, and the flap is built hanging at -1.5 only in phase 1.
      EXPECT_EQ(kpRevoluteJoint_IsMotorEnabled(bodies.joint), c.state.target == 2);
      EXPECT_EQ(kpRevoluteJoint_GetLowerLimit(bodies.joint), -1.5f);
      EXPECT_NEAR(kpRevoluteJoint_GetCurrentAngle(bodies.joint), c.state.target == 1 ? -1.5f : 0.0f, 2e-3f);
    }
    if (c.kind == KESTU_MECH_MOTOR) {
      EXPECT_TRUE(kpRevoluteJoint_IsMotorEnabled(bodies.joint));
    }
    if (c.kind == KESTU_MECH_BELT) {
      kpShapeId surface = FirstShape(bodies.body);
      // With on set, the belt surface runs at the speed Desc leaves for it, 2.
      EXPECT_EQ(kpShape_GetSurfaceMaterial(surface).tangentSpeed, 2.0f);
    }
  }
}

// The body follows the description: a trapdoor is a capsule flap, a motor
// may be a circle and never sleeps, a platform is one-way in its direction,
// density counts only for dynamic bodies, and ropes pass only where allowed.
TEST_F(MechanismBuildTest, ShapesCarryTheDescriptionsSettings) {
  // The flap is a capsule spanning the full half width: centres at ±(1 - 0.25) = ±0.75 and radius
  // 0.25, so its ends reach ±1. Density 3 is kept because the trapdoor is dynamic, and with
  // ropes_pass set its category is bit 1 only.
  kestu_mech_desc trapdoor = Desc(KESTU_MECH_TRAPDOOR);
  trapdoor.density = 3.0f;
  trapdoor.ropes_pass = 1;
  kestu_mech_bodies bodies;
  kestu_mech_build(&trapdoor, world, nullptr, nullptr, nullptr, &bodies);
  kpShapeId flap = FirstShape(bodies.body);
  ASSERT_EQ(kpShape_GetType(flap), kpCapsuleShape);
  kpCapsule capsule = kpShape_GetCapsule(flap);
  EXPECT_EQ(capsule.center1.x, -0.75f);
  EXPECT_EQ(capsule.center2.x, 0.75f);
  EXPECT_EQ(capsule.radius, 0.25f);
  EXPECT_EQ(kpShape_GetDensity(flap), 3.0f);
  EXPECT_EQ(kpShape_GetFilter(flap).categoryBits, 1u);
  EXPECT_EQ(kpShape_GetFriction(flap), 0.6f);

  kestu_mech_desc motor = Desc(KESTU_MECH_MOTOR);
  motor.shape = KESTU_SHAPE_CIRCLE;
  motor.density = 0.0f;
  // A circle motor takes half.x (1) as its radius, and a density of 0 is replaced by 1. Built with
  // ropes_pass left at its default, its category carries bit 8 beside bit 1. Each build overwrites
  // bodies, while earlier bodies stay in the world.
  kestu_mech_build(&motor, world, nullptr, nullptr, nullptr, &bodies);
  kpShapeId wheel = FirstShape(bodies.body);
  ASSERT_EQ(kpShape_GetType(wheel), kpCircleShape);
  EXPECT_EQ(kpShape_GetCircle(wheel).radius, 1.0f);
  EXPECT_EQ(kpShape_GetDensity(wheel), 1.0f);
  EXPECT_FALSE(kpBody_IsSleepingEnabled(bodies.body));
  EXPECT_EQ(kpShape_GetFilter(wheel).categoryBits, 1u | 8u);

  kestu_mech_desc platform = Desc(KESTU_MECH_PLATFORM);
  platform.one_way = KESTU_ONEWAY_DOWN;
  platform.density = 5.0f;
  kestu_mech_build(&platform, world, nullptr, nullptr, nullptr, &bodies);
  EXPECT_EQ(kestu_oneway_of(FirstShape(bodies.body)), KESTU_ONEWAY_DOWN);
  // The platform is kinematic, so the requested density 5 is not applied and its shape keeps 1.
  EXPECT_EQ(kpShape_GetDensity(FirstShape(bodies.body)), 1.0f);

  for (int kind : {KESTU_MECH_RELAY, KESTU_MECH_DISPENSER}) {
    kestu_mech_desc bodiless = Desc(kind);
    // Relays and dispensers build nothing, so both ids come back invalid.
    kestu_mech_build(&bodiless, world, nullptr, nullptr, nullptr, &bodies);
    EXPECT_FALSE(kpBody_IsValid(bodies.body));
    EXPECT_FALSE(kpJoint_IsValid(bodies.joint));
  }
}

// A saved pose wins over the rest pose, velocities included.
TEST_F(MechanismBuildTest, SavedPosesAreTakenAsGiven) {
  kestu_mech_desc counterweight = Desc(KESTU_MECH_COUNTERWEIGHT);
  // Poses are given as position, rotation, linear velocity and angular velocity. No state is
  // passed, so these alone place the two bodies, velocities included.
  kestu_mech_pose first = {{1.0f, -1.0f}, kpMakeRot(0.25f), {0.5f, -0.5f}, 0.0f};
  kestu_mech_pose second = {{7.0f, 9.0f}, kpRot_identity, {0.0f, 0.5f}, 0.0f};
  kestu_mech_bodies bodies;
  kestu_mech_build(&counterweight, world, &first, &second, nullptr, &bodies);
  EXPECT_EQ(kpBody_GetPosition(bodies.body).x, 1.0f);
  EXPECT_EQ(kpBody_GetRotation(bodies.body).s, first.rot.s);
  EXPECT_EQ(kpBody_GetLinearVelocity(bodies.body).x, 0.5f);
  EXPECT_EQ(kpBody_GetPosition(bodies.body2).y, 9.0f);
  EXPECT_EQ(kpBody_GetLinearVelocity(bodies.body2).y, 0.5f);
}

}  // namespace
