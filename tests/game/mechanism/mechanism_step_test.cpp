// Each kind stepped in a world as the room steps it: the mechanism first,
// then one physics step.
#include <gtest/gtest.h>

#include <vector>

#include "game/kestu_game.h"
#include "tests/game/game_world_fixture.h"

namespace {

using game_world_fixture::GameWorldTest;

class MechanismStepTest : public GameWorldTest {
 protected:
  struct Mech {
    kestu_mech_desc desc;
    kestu_mech_state state;
    kestu_mech_bodies bodies;
  };

  static kestu_mech_desc Desc(int kind, kpVec2 pos, kpVec2 half) {
    kestu_mech_desc desc;
    kestu_mech_desc_default(&desc, kind);
    desc.pos = pos;
    desc.half = half;
    return desc;
  }
  static void Path(kestu_mech_desc* desc, std::initializer_list<kpVec2> points) {
    desc->path_count = 0;
    for (kpVec2 p : points) {
      desc->path_x[desc->path_count] = p.x;
      desc->path_y[desc->path_count] = p.y;
      ++desc->path_count;
    }
  }
  Mech Build(const kestu_mech_desc& desc) {
    Mech m;
    m.desc = desc;
    kestu_mech_state_init(&m.state, &desc);
    kestu_mech_build(&desc, world, nullptr, nullptr, &m.state, &m.bodies);
    return m;
  }
  void Tick(Mech& m, int signal) {
    kestu_mech_step(&m.desc, &m.state, &m.bodies, signal);
    Step();
  }
  kpVec2 Position(const Mech& m) { return kpBody_GetPosition(m.bodies.body); }
};

// Path [(5, 0)], no trigger, no loop, wait 1 s: out, pause 60 ticks, home,
// pause 60 ticks, out again. The last tick of each leg lands exactly.
TEST_F(MechanismStepTest, PlatformShuttlesAndPausesAtEachEnd) {
  kestu_mech_desc desc = Desc(KESTU_MECH_PLATFORM, {0.0f, 0.0f}, {1.0f, 0.1f});
  Path(&desc, {{5.0f, 0.0f}});
  desc.speed = 2.5f;
  desc.wait = 60;
  Mech m = Build(desc);
  // Runs of consecutive ticks spent exactly at an end, as (x, first tick, length).
  struct Run {
    float x;
    int first, length;
  };
  std::vector<Run> runs;
  for (int tick = 0; tick < 720; ++tick) {
    Tick(m, 1);
    float x = Position(m).x;
    EXPECT_EQ(Position(m).y, 0.0f);
    if (x != 0.0f && x != 5.0f) continue;
    if (!runs.empty() && runs.back().x == x && runs.back().first + runs.back().length == tick) {
      ++runs.back().length;
    } else {
      runs.push_back({x, tick, 1});
    }
  }
  ASSERT_GE(runs.size(), 3u);
  // 5 m at 2.5 m/s: 120 ticks of travel that end a hair short, the tick that
  // lands on the end, then 60 ticks of pause.
  const int travel = 120, pause = 60;
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(runs[i].x, i % 2 == 0 ? 5.0f : 0.0f);
    EXPECT_EQ(runs[i].first, travel + int(i) * (travel + 1 + pause));
    EXPECT_EQ(runs[i].length, 1 + pause);
  }
}

// A looping path visits 1, 2, 3, home, 1; each arrival lands on the point.
TEST_F(MechanismStepTest, LoopingPlatformReturnsHomeAndStartsOver) {
  kestu_mech_desc desc = Desc(KESTU_MECH_PLATFORM, {0.0f, 0.0f}, {1.0f, 0.1f});
  Path(&desc, {{2.0f, 0.0f}, {2.0f, 2.0f}, {0.0f, 2.0f}});
  desc.loop = 1;
  desc.speed = 4.0f;
  Mech m = Build(desc);
  std::vector<int> visited;
  uint8_t target = m.state.target;
  for (int tick = 0; tick < 200 && visited.size() < 5; ++tick) {
    Tick(m, 1);
    if (m.state.target == target) continue;
    // Just arrived at the old target.
    float x, y;
    kestu_mech_waypoint(&desc, target, &x, &y);
    EXPECT_EQ(Position(m).x, x);
    EXPECT_EQ(Position(m).y, y);
    visited.push_back(target);
    target = m.state.target;
  }
  EXPECT_EQ(visited, (std::vector<int>{1, 2, 3, 0, 1}));
}

// One waypoint per rising edge of the trigger; holding the trigger does not
// move it further. At the end of the path it turns back.
TEST_F(MechanismStepTest, SteppingPlatformMovesOneWaypointPerRisingEdge) {
  kestu_mech_desc desc = Desc(KESTU_MECH_PLATFORM, {0.0f, 0.0f}, {1.0f, 0.1f});
  Path(&desc, {{3.0f, 0.0f}, {3.0f, 3.0f}});
  desc.step = 1;
  desc.trigger = 5;
  desc.speed = 6.0f;
  Mech m = Build(desc);
  struct Phase {
    int signal, ticks;
    kpVec2 end;
  };
  const Phase phases[] = {
      {0, 20, {0.0f, 0.0f}},                         // no edge yet
      {1, 60, {3.0f, 0.0f}},                         // held: one waypoint only
      {0, 5, {3.0f, 0.0f}},  {1, 1, {3.0f, 0.1f}},   // a one-tick pulse is enough
      {0, 60, {3.0f, 3.0f}}, {1, 60, {3.0f, 0.0f}},  // back along the path
  };
  for (const Phase& phase : phases) {
    for (int i = 0; i < phase.ticks; ++i) Tick(m, phase.signal);
    EXPECT_NEAR(Position(m).x, phase.end.x, 1e-6f);
    EXPECT_NEAR(Position(m).y, phase.end.y, 1e-6f);
  }
  EXPECT_EQ(m.state.dir, -1);
  EXPECT_EQ(m.state.last & 2, 0);  // stopped
}

TEST_F(MechanismStepTest, ARemainingDistanceBelowOneTicksTravelLandsExactly) {
  kestu_mech_desc desc = Desc(KESTU_MECH_PLATFORM, {0.0f, 0.0f}, {1.0f, 0.1f});
  Path(&desc, {{0.01f, 0.003f}});
  desc.speed = 1.0f;
  Mech m = Build(desc);
  kestu_mech_step(&m.desc, &m.state, &m.bodies, 1);
  EXPECT_EQ(Position(m).x, 0.01f);
  EXPECT_EQ(Position(m).y, 0.003f);
  EXPECT_EQ(kpBody_GetLinearVelocity(m.bodies.body).x, 0.0f);
  EXPECT_EQ(m.state.target, 0);
  EXPECT_EQ(m.state.dir, -1);
}

// A 1 kg box on a plate of mass 1 turns it on; after the box leaves, the
// plate stays on for its wait (15 ticks) and turns off on the next.
TEST_F(MechanismStepTest, PlateHoldsForItsWaitAfterTheLoadLeaves) {
  Mech plate = Build(Desc(KESTU_MECH_PLATE, {0.0f, 0.0f}, {1.0f, 0.1f}));
  Mech light = Build(Desc(KESTU_MECH_PLATE, {5.0f, 0.0f}, {1.0f, 0.1f}));
  kpBodyId box = BoxBody(kpDynamicBody, {0.0f, 0.65f}, 0.5f, 0.5f);
  BoxBody(kpDynamicBody, {5.0f, 0.65f}, 0.5f, 0.25f);  // 0.5 kg
  for (int i = 0; i < 60; ++i) {
    Tick(plate, 0);
    kestu_mech_step(&light.desc, &light.state, &light.bodies, 0);
  }
  EXPECT_EQ(plate.state.on, 1);
  EXPECT_NEAR(kestu_mech_load(plate.bodies.body), 1.0f, 1e-6f);
  EXPECT_EQ(light.state.on, 0);
  kpDestroyBody(box);
  int onTicks = 0;
  for (int i = 0; i < 30; ++i) {
    Tick(plate, 0);
    if (plate.state.on) ++onTicks;
  }
  EXPECT_EQ(onTicks, 15);
}

// Flipped on, a lever with a wait springs back off after that many ticks; one
// without a wait stays on. The handle follows its motor to the limit.
TEST_F(MechanismStepTest, LeverSpringsBackOnlyWithAWait) {
  kestu_mech_desc desc = Desc(KESTU_MECH_LEVER, {0.0f, 0.0f}, {0.1f, 0.5f});
  desc.wait = 30;
  Mech spring = Build(desc);
  desc.pos = {5.0f, 0.0f};
  desc.wait = 0;
  Mech stay = Build(desc);
  kestu_mech_lever_toggle(&spring.desc, &spring.state, &spring.bodies);
  kestu_mech_lever_toggle(&stay.desc, &stay.state, &stay.bodies);
  EXPECT_EQ(kpRevoluteJoint_GetTargetMotorSpeed(spring.bodies.joint), -4.0f);
  int onTicks = 0;
  for (int i = 0; i < 40; ++i) {
    kestu_mech_step(&stay.desc, &stay.state, &stay.bodies, 0);
    Tick(spring, 0);
    if (spring.state.on) ++onTicks;
  }
  EXPECT_EQ(onTicks, 30);
  EXPECT_EQ(kpRevoluteJoint_GetTargetMotorSpeed(spring.bodies.joint), 4.0f);
  for (int i = 0; i < 120; ++i) {
    kestu_mech_step(&stay.desc, &stay.state, &stay.bodies, 0);
    Tick(spring, 0);
  }
  EXPECT_EQ(stay.state.on, 1);
  // Held against its limit by the motor, a little past it (soft limits).
  EXPECT_NEAR(kpRevoluteJoint_GetCurrentAngle(stay.bodies.joint), -0.6f, 0.05f);
  EXPECT_NEAR(kpRevoluteJoint_GetCurrentAngle(spring.bodies.joint), 0.6f, 0.05f);
  // Flipping off again clears the wait.
  kestu_mech_lever_toggle(&stay.desc, &stay.state, &stay.bodies);
  EXPECT_EQ(stay.state.on, 0);
  EXPECT_EQ(stay.state.wait, 0);
}

// Gates and counterweights follow their trigger both ways at their speed.
TEST_F(MechanismStepTest, GatesAndCounterweightsFollowTheirSignal) {
  kestu_mech_desc gateDesc = Desc(KESTU_MECH_GATE, {0.0f, 0.0f}, {0.2f, 1.0f});
  gateDesc.to = {0.0f, 3.0f};
  gateDesc.speed = 3.0f;
  gateDesc.trigger = 1;
  Mech gate = Build(gateDesc);
  kestu_mech_desc weightDesc = Desc(KESTU_MECH_COUNTERWEIGHT, {5.0f, 0.0f}, {1.0f, 0.1f});
  weightDesc.to = {9.0f, 0.0f};
  weightDesc.travel = 1.0f;
  weightDesc.speed = 1.0f;
  weightDesc.trigger = 1;
  Mech weight = Build(weightDesc);
  for (int signal : {1, 0}) {
    for (int i = 0; i < 70; ++i) {
      kestu_mech_step(&weight.desc, &weight.state, &weight.bodies, signal);
      Tick(gate, signal);
    }
    EXPECT_EQ(gate.state.on, signal);
    EXPECT_EQ(gate.state.target, signal);
    EXPECT_EQ(Position(gate).y, signal ? 3.0f : 0.0f);
    EXPECT_EQ(Position(weight).y, signal ? -1.0f : 0.0f);
    EXPECT_EQ(kpBody_GetPosition(weight.bodies.body2).y, signal ? 1.0f : 0.0f);
    EXPECT_EQ(kpBody_GetLinearVelocity(weight.bodies.body2).y, 0.0f);
  }
}

// A triggered trapdoor opens at once, waits its ticks after the trigger goes
// (the tick the countdown reaches 0 starts closing), drives shut and locks.
TEST_F(MechanismStepTest, TrapdoorOpensWaitsClosesAndLocks) {
  kestu_mech_desc desc = Desc(KESTU_MECH_TRAPDOOR, {0.0f, 0.0f}, {1.0f, 0.1f});
  desc.trigger = 5;
  desc.wait = 30;
  desc.mass = 0.0f;
  Mech m = Build(desc);
  std::vector<int> phaseChanges;
  uint8_t phase = m.state.target;
  float lowest = 0.0f;
  for (int tick = 0; tick < 400; ++tick) {
    Tick(m, tick < 60 ? 1 : 0);
    lowest = std::min(lowest, kpRevoluteJoint_GetCurrentAngle(m.bodies.joint));
    if (m.state.target != phase) {
      phase = m.state.target;
      phaseChanges.push_back(tick);
    }
  }
  ASSERT_EQ(phaseChanges.size(), 3u);
  EXPECT_EQ(phaseChanges[0], 0);        // phase 1 with the trigger
  EXPECT_EQ(phaseChanges[1], 60 + 29);  // phase 2 on the 30th tick without it
  EXPECT_GT(phaseChanges[2], phaseChanges[1]);
  EXPECT_EQ(m.state.target, 0);
  EXPECT_NEAR(lowest, -1.5f, 0.05f);  // it hung open
  EXPECT_GT(kpRevoluteJoint_GetCurrentAngle(m.bodies.joint), -0.02f);
  EXPECT_EQ(kpRevoluteJoint_GetLowerLimit(m.bodies.joint), 0.0f);
  EXPECT_FALSE(kpRevoluteJoint_IsMotorEnabled(m.bodies.joint));

  // A restored phase above 2 matches nothing and stays.
  m.state.target = 3;
  Tick(m, 1);
  EXPECT_EQ(m.state.target, 3);
  EXPECT_EQ(m.state.on, 1);
}

// A trapdoor without a trigger opens under its mass and closes after the
// load has fallen through.
TEST_F(MechanismStepTest, TrapdoorOpensUnderItsMass) {
  kestu_mech_desc desc = Desc(KESTU_MECH_TRAPDOOR, {0.0f, 0.0f}, {1.0f, 0.1f});
  desc.mass = 1.0f;
  desc.wait = 20;
  Mech m = Build(desc);
  kpBodyId box = BoxBody(kpDynamicBody, {1.1f, 0.7f}, 0.5f, 0.5f);
  bool opened = false;
  for (int tick = 0; tick < 600; ++tick) {
    Tick(m, 0);
    opened = opened || m.state.target == 1;
  }
  EXPECT_TRUE(opened);
  EXPECT_LT(kpBody_GetPosition(box).y, -1.0f);  // fell through
  EXPECT_EQ(m.state.target, 0);
  EXPECT_EQ(m.state.on, 0);
}

// A motor turns only while on; its body keeps turning without sleeping.
TEST_F(MechanismStepTest, MotorDrivesOnlyWhileOn) {
  kestu_mech_desc desc = Desc(KESTU_MECH_MOTOR, {0.0f, 0.0f}, {1.0f, 0.1f});
  desc.speed = 2.0f;
  desc.trigger = 4;
  MakeWorld(1, {0.0f, 0.0f});
  Mech m = Build(desc);
  EXPECT_FALSE(kpRevoluteJoint_IsMotorEnabled(m.bodies.joint));
  for (int i = 0; i < 60; ++i) Tick(m, 1);
  EXPECT_TRUE(kpRevoluteJoint_IsMotorEnabled(m.bodies.joint));
  EXPECT_NEAR(kpBody_GetAngularVelocity(m.bodies.body), 2.0f, 1e-3f);
  Tick(m, 0);
  EXPECT_FALSE(kpRevoluteJoint_IsMotorEnabled(m.bodies.joint));
  EXPECT_EQ(m.state.on, 0);
}

// A bouncer raises the speed of what rests on its face to its own, only
// while on; a belt's surface moves only while on.
TEST_F(MechanismStepTest, BouncersAndBeltsActOnlyWhileOn) {
  kestu_mech_desc bouncerDesc = Desc(KESTU_MECH_BOUNCER, {0.0f, 0.0f}, {1.0f, 0.1f});
  bouncerDesc.speed = 8.0f;
  bouncerDesc.trigger = 3;
  Mech bouncer = Build(bouncerDesc);
  kestu_mech_desc beltDesc = Desc(KESTU_MECH_BELT, {10.0f, 0.0f}, {5.0f, 0.1f});
  beltDesc.speed = 3.0f;
  beltDesc.trigger = 3;
  Mech belt = Build(beltDesc);
  kpShapeId surface = FirstShape(belt.bodies.body);
  EXPECT_EQ(kpShape_GetSurfaceMaterial(surface).tangentSpeed, 0.0f);
  kpBodyId jumper = BoxBody(kpDynamicBody, {0.0f, 0.6f}, 0.5f, 0.5f);
  // The rider lands on a running belt: the engine reuses the contact of a
  // body at rest, so a belt started under a resting body would not move it.
  kpBodyId rider = BoxBody(kpDynamicBody, {10.0f, 0.9f}, 0.5f, 0.5f);
  for (int i = 0; i < 20; ++i) {
    kestu_mech_step(&belt.desc, &belt.state, &belt.bodies, 1);
    Tick(bouncer, 0);
  }
  EXPECT_NEAR(kpBody_GetPosition(jumper).y, 0.6f, 0.02f);
  EXPECT_EQ(kpShape_GetSurfaceMaterial(surface).tangentSpeed, 3.0f);
  EXPECT_EQ(belt.state.on, 1);

  kestu_mech_step(&bouncer.desc, &bouncer.state, &bouncer.bodies, 1);
  EXPECT_NEAR(kpBody_GetLinearVelocity(jumper).y, 8.0f, 1e-5f);
  for (int i = 0; i < 60; ++i) {
    kestu_mech_step(&belt.desc, &belt.state, &belt.bodies, 1);
    Tick(bouncer, 1);
  }
  EXPECT_GT(kpBody_GetPosition(jumper).y, 2.0f);
  EXPECT_GT(kpBody_GetLinearVelocity(rider).x, 2.0f);
  kestu_mech_step(&belt.desc, &belt.state, &belt.bodies, 0);
  EXPECT_EQ(kpShape_GetSurfaceMaterial(surface).tangentSpeed, 0.0f);
  EXPECT_EQ(belt.state.on, 0);
}

// Pressed on every tick it is held; after release it stays on for its wait.
TEST_F(MechanismStepTest, ButtonStaysOnForItsWaitAfterRelease) {
  kestu_mech_desc desc = Desc(KESTU_MECH_BUTTON, {0.0f, 0.0f}, {0.3f, 0.1f});
  desc.wait = 10;
  Mech m = Build(desc);
  std::string out;
  for (int tick = 0; tick < 20; ++tick) {
    if (tick < 3) kestu_mech_button_press(&m.state);
    kestu_mech_step(&m.desc, &m.state, &m.bodies, 0);
    EXPECT_EQ(m.state.target, 0);
    out += char('0' + m.state.on);
  }
  EXPECT_EQ(out, "11111111111110000000");
}

// Only dynamic bodies resting on the asked side count, each once, sorted by
// body index; the capacity keeps the lowest.
TEST_F(MechanismStepTest, TouchingListsRestingDynamicBodiesInIndexOrder) {
  kpBodyId floor = BoxBody(kpStaticBody, {0.0f, 0.0f}, 5.0f, 0.5f);
  kpBodyId right = BoxBody(kpDynamicBody, {2.0f, 1.0f}, 0.5f, 0.5f);
  kpBodyId left = BoxBody(kpDynamicBody, {-2.0f, 1.0f}, 0.5f, 0.5f);
  BoxBody(kpKinematicBody, {0.0f, 1.0f}, 0.5f, 0.5f);
  kpBodyId side = BoxBody(kpDynamicBody, {5.5f, -0.2f}, 0.5f, 0.1f);
  kpBody_SetGravityScale(side, 0.0f);
  Step(3);
  kpBodyId list[8];
  ASSERT_EQ(kestu_mech_touching(floor, {0.0f, 1.0f}, list, 8), 2);
  EXPECT_EQ(list[0].index1, right.index1);
  EXPECT_EQ(list[1].index1, left.index1);
  ASSERT_EQ(kestu_mech_touching(floor, {0.0f, 1.0f}, list, 1), 1);
  EXPECT_EQ(list[0].index1, right.index1);
  ASSERT_EQ(kestu_mech_touching(floor, {1.0f, 0.0f}, list, 8), 1);
  EXPECT_EQ(list[0].index1, side.index1);
  EXPECT_EQ(kestu_mech_touching(floor, {0.0f, -1.0f}, list, 8), 0);
  EXPECT_EQ(kestu_mech_touching(floor, {0.0f, 1.0f}, list, 0), 0);
  EXPECT_NEAR(kestu_mech_load(floor), 2.0f, 1e-6f);
}

}  // namespace
