// Ropes: building, hanging, holding, grabbing, climbing, swinging and letting go.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "stage.h"

namespace {

using stage::input;
using stage::Stage;

constexpr uint8_t kRight = KESTU_BUTTON_RIGHT;
constexpr uint8_t kJump = KESTU_BUTTON_JUMP;
constexpr uint8_t kUse = KESTU_BUTTON_USE;

bool sameJoint(kpJointId a, kpJointId b) {
  return a.index1 == b.index1 && a.world0 == b.world0 && a.generation == b.generation;
}

TEST(Rope, HangsFromItsAnchorAndRefusesA65thSegment) {
  Stage s;
  int r = s.rope(0.0f, 10.0f, 4.0f, 8);
  const kestu_rope& rope = s.ropes[r];
  EXPECT_EQ(rope.segment_length, 0.5f);
  EXPECT_EQ(rope.count, 8);
  kpVec2 first = kpBody_GetPosition(rope.segments[0]);
  EXPECT_EQ(first.x, 0.0f);
  EXPECT_EQ(first.y, 10.0f - 0.25f);
  for (int i = 0; i < 120; ++i) kpWorld_Step(s.world, stage::kTick, stage::kSubSteps);
  kpVec2 end = kpBody_GetWorldPoint(rope.segments[7], {0.0f, -0.25f});
  EXPECT_NEAR(end.y, 6.0f, 0.05f);
  EXPECT_NEAR(end.x, 0.0f, 0.05f);

  // A segment can be placed from a pose; the 65th is refused.
  kestu_rope longer;
  kestu_rope_begin(&longer, s.world, 5.0f, 10.0f, 32.0f, 64);
  kpCosSin turn = kpComputeCosSin(0.5f);
  kestu_rope_pose pose = {{5.0f, 9.0f}, {turn.cosine, turn.sine}, {1.0f, 0.0f}, 0.25f, true};
  kpBodyId placed = kestu_rope_add_segment(&longer, s.world, &pose);
  EXPECT_EQ(kpBody_GetPosition(placed).y, 9.0f);
  EXPECT_EQ(kpBody_GetRotation(placed).s, pose.rotation.s);
  EXPECT_EQ(kpBody_GetAngularVelocity(placed), 0.25f);
  EXPECT_NEAR(kpBody_GetLinearVelocity(placed).x, 1.0f, 0.01f);
  while (longer.count < KESTU_ROPE_MAX_SEGMENTS) kestu_rope_add_segment(&longer, s.world, nullptr);
  int bodies = kpWorld_GetAwakeBodyCount(s.world);
  EXPECT_EQ(kpBody_IsValid(kestu_rope_add_segment(&longer, s.world, nullptr)), false);
  EXPECT_EQ(longer.count, 64);
  EXPECT_EQ(kpWorld_GetAwakeBodyCount(s.world), bodies);
}

TEST(Rope, HoldLimitsTheDistanceAndMovesOrReplacesTheJoint) {
  Stage s;
  int r = s.rope(0.0f, 10.0f, 4.0f, 8);
  const kestu_rope& rope = s.ropes[r];
  s.place(0.0f, 7.0f);
  s.character.rope = 1;
  struct Row {
    float distance;
    float held;
    int segment;
    bool same_joint;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Row rows[] = {
      {1.6f, 1.6f, 3, false}, {1.7f, 1.7f, 3, true},  {1.4f, 1.4f, 2, false}, {0.1f, 0.25f, 0, false},
      {4.0f, 3.9f, 7, false}, {nan, 0.25f, 0, false}, {0.3f, 0.3f, 0, true},
  };
  kpJointId previous = kp_nullJointId;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.distance);
    kestu_rope_hold(&rope, &s.character, s.world, s.player, &s.rope_joint, &s.tuning, row.distance);
    EXPECT_EQ(s.character.hold_distance, row.held);
    EXPECT_EQ(s.character.segment, row.segment);
    ASSERT_TRUE(kpJoint_IsValid(s.rope_joint));
    EXPECT_EQ(sameJoint(s.rope_joint, previous), row.same_joint);
    EXPECT_EQ(kpJoint_IsValid(previous), row.same_joint);
    kpVec2 point = kpJoint_GetLocalFrameA(s.rope_joint).p;
    EXPECT_EQ(point.y, 0.25f - (row.held - 0.5f * static_cast<float>(row.segment)));
    EXPECT_EQ(kpJoint_GetBodyA(s.rope_joint).index1, rope.segments[row.segment].index1);
    previous = s.rope_joint;
  }

  // A rope of length 0 puts every distance on its first segment.
  kestu_rope empty;
  kestu_rope_begin(&empty, s.world, 3.0f, 10.0f, 0.0f, 2);
  kestu_rope_add_segment(&empty, s.world, nullptr);
  kestu_rope_add_segment(&empty, s.world, nullptr);
  kestu_rope_hold(&empty, &s.character, s.world, s.player, &s.rope_joint, &s.tuning, 1.0f);
  EXPECT_EQ(s.character.segment, 0);

  // A rope without segments drops the hold and its joint.
  kestu_rope none;
  kestu_rope_begin(&none, s.world, 3.0f, 10.0f, 4.0f, 8);
  kpJointId held = s.rope_joint;
  kestu_rope_hold(&none, &s.character, s.world, s.player, &s.rope_joint, &s.tuning, 1.0f);
  EXPECT_FALSE(kpJoint_IsValid(held));
  EXPECT_EQ(s.character.rope, 0);
  EXPECT_EQ(s.character.hold_distance, 0.0f);

  // Letting go with a stale handle only clears.
  s.character.rope = 1;
  s.character.segment = 3;
  kestu_rope_let_go(&s.character, &s.rope_joint);
  EXPECT_EQ(s.rope_joint.index1, 0);
  EXPECT_EQ(s.character.rope, 0);
  EXPECT_EQ(s.character.segment, 0);
}

// A player held 2 m down a 4 m rope hanging from (0, 10).
struct RopeStage : Stage {
  RopeStage() {
    rope(0.0f, 10.0f, 4.0f, 8);
    place(0.0f, 6.0f);
    character.rope = 1;
    kestu_rope_hold(&ropes[0], &character, world, player, &rope_joint, &tuning, 2.0f);
    run(180, input());
  }
};

TEST(Rope, APlayerHangsBelowItsHold) {
  RopeStage s;
  EXPECT_NEAR(10.0f - s.position().y, 2.55f, 0.05f);
  EXPECT_NEAR(s.position().x, 0.0f, 0.01f);
  EXPECT_EQ(s.character.air_ticks, 255);

  s.run(30, input(kRight));
  EXPECT_GT(s.position().x, 0.3f);
}

TEST(Rope, TheStickClimbsBeyond40WithinTheRopeUnlessBlocked) {
  const float f = 2.5f * 0.016666668f;
  struct Row {
    int stick;
    float change;
  };
  const Row rows[] = {{41, -f}, {127, -f}, {40, 0.0f}, {-40, 0.0f}, {-41, f}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stick);
    RopeStage s;
    float before = s.character.hold_distance;
    s.step(input(0, 0, row.stick));
    EXPECT_EQ(s.character.hold_distance, before + row.change);
  }

  RopeStage up;
  up.run(120, input(0, 0, 127));
  EXPECT_EQ(up.character.hold_distance, 0.25f);
  RopeStage down;
  down.run(120, input(0, 0, -127));
  EXPECT_EQ(down.character.hold_distance, 3.9f);

  // A solid block just over the player's head stops the climb; the rope
  // passes through it. An "up" platform there lets the climb through.
  for (int one_way : {0, 1}) {
    SCOPED_TRACE(one_way);
    RopeStage blocked;
    float top = blocked.position().y + blocked.tuning.half + blocked.tuning.radius;
    blocked.block(-1.0f, top + 0.02f, 1.0f, top + 0.5f, 0.6f, 0, one_way);
    blocked.run(10, input(0, 0, 127));
    if (one_way == 0) {
      EXPECT_EQ(blocked.character.hold_distance, 2.0f);
    } else {
      EXPECT_LT(blocked.character.hold_distance, 2.0f - 0.4f);
    }
  }
}

TEST(Rope, AGrabTakesTheFirstSegmentInReachFromTheTop) {
  Stage s;
  s.rope(0.0f, 10.0f, 4.0f, 8);
  // Hands at 1.9 m down, within reach of segments 2, 3 and 4.
  s.place(0.0f, 10.0f - 1.9f - s.tuning.half - s.tuning.half - s.tuning.radius);
  s.step(input(kUse));
  // Segment 2 is the first in reach: the hands go to its lower end, 1.5 m
  // down, the top of segment 3, though segment 3 holds the hands.
  EXPECT_EQ(s.character.rope, 1);
  EXPECT_EQ(s.character.hold_distance, 1.5f);
  EXPECT_EQ(s.character.segment, 3);
  EXPECT_TRUE(kpJoint_IsValid(s.rope_joint));
}

// A player standing under the end of a rope that reaches its hands.
struct RopeEndStage : Stage {
  RopeEndStage() {
    floor();
    rope(0.0f, 5.5f, 4.0f, 8);
    place(0.0f);
    run(60, input());
  }
};

TEST(Rope, JumpLetsGoAndTheRegrabPauseRunsOnce) {
  RopeEndStage s;
  s.step(input(kUse));
  ASSERT_EQ(s.character.rope, 1);
  // Hands just above the end reach segment 6 first: its lower end.
  EXPECT_EQ(s.character.hold_distance, 3.5f);
  s.run(30, input());
  s.step(input(kJump | kUse));
  EXPECT_EQ(s.character.rope, 0);
  EXPECT_FALSE(kpJoint_IsValid(s.rope_joint));
  EXPECT_EQ(s.character.regrab_pause, 59);
  for (int tick = 1; tick <= 58; ++tick) {
    s.step(input(kUse));
    ASSERT_EQ(s.character.rope, 0) << tick;
  }
  s.step(input(kUse));
  EXPECT_EQ(s.character.rope, 1);
}

TEST(Rope, ACarrierCannotGrab) {
  RopeEndStage s;
  s.carry(s.box(3.0f, 0.25f));
  s.run(5, input(kUse));
  EXPECT_EQ(s.character.rope, 0);
  kestu_carry_release(&s.carry_joint);
  s.character.carried = 0;
  s.step(input(kUse));
  EXPECT_EQ(s.character.rope, 1);
}

}  // namespace
