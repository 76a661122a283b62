// Tests of the aim keys: the key turn ramp and the stick's dead zone.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "game/aim/aim_keys.h"
#include "game/foundation/record.h"

namespace {

// One call of kestu_aim_keys_apply is one tick at 60 ticks a second.
constexpr float kDt = 1.0f / 60.0f;
constexpr float kDegree = std::numbers::pi_v<float> / 180.0f;
// Angles are compared in radians, to within a tenth of a degree.
constexpr float kAngleTolerance = 0.1f * kDegree;

// The attack button is what keeps the aim held; the stick values stand for the keys in key mode or
// for the stick in stick mode.
kestu_input held(int stick_x, int stick_y) {
  return {1, KESTU_BUTTON_ATTACK, static_cast<int8_t>(stick_x), static_cast<int8_t>(stick_y)};
}

TEST(AimKeysTest, KeysTurnSlowlyAtFirstThenAtFourDegreesATick) {
  // Facing left, the right key held: the aim starts at 180 degrees and the
  // first held tick already turns and writes it.
  struct Row {
    int calls;
    float degrees;
    int stick_x, stick_y;
  };
  // The written stick is the aim scaled to length 127 and rounded: at 179 degrees, cos·127 ≈
  // -126.98 and sin·127 ≈ 2.2, giving (-127, 2); at 121.5 degrees, (-66.4, 108.3) rounds to (-66,
  // 108). The second tick turns only 1.125 degrees, so the ramp is still slow.
  const Row rows[] = {{1, 179.0f, -127, 2}, {2, 177.875f, -127, 5}, {24, 121.5f, -66, 108}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.calls);
    kestu_aim_keys state = {};
    kestu_input input = {};
    for (int i = 0; i < row.calls; ++i) {
      input = held(127, 0);
      kestu_aim_keys_apply(&state, &input, -1, false, kDt);
    }
    EXPECT_NEAR(state.angle, row.degrees * kDegree, kAngleTolerance);
    EXPECT_EQ(input.stick_x, row.stick_x);
    EXPECT_EQ(input.stick_y, row.stick_y);
  }

  kestu_aim_keys state = {};
  // A fresh ramp: the first 25 ticks are left unchecked, and from then on each tick turns by the
  // full 4 degrees, clockwise here because the angle falls.
  for (int i = 0; i < 30; ++i) {
    kestu_input input = held(127, 0);
    const float before = state.angle;
    kestu_aim_keys_apply(&state, &input, -1, false, kDt);
    if (i >= 25) {
      EXPECT_NEAR(before - state.angle, 4.0f * kDegree, kAngleTolerance) << i;
    }
  }
}

TEST(AimKeysTest, TargetStraightBehindTurnsByTheSideTheAimPointsTo) {
  struct Row {
    int facing;
    int key_x;
    float degrees;
  };
  // Pointing right (cosine >= 0) turns counter-clockwise; pointing left, clockwise.
  const Row rows[] = {{1, -127, 1.0f}, {-1, 127, 179.0f}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.facing);
    kestu_aim_keys state = {};
    kestu_input input = held(row.key_x, 0);
    kestu_aim_keys_apply(&state, &input, row.facing, false, kDt);
    EXPECT_NEAR(state.angle, row.degrees * kDegree, kAngleTolerance);
  }
}

TEST(AimKeysTest, StickModeSetsTheAimOnlyPastTheDeadZoneAndLeavesTheInput) {
  struct Row {
    int stick_x, stick_y;
    float degrees;
  };
  // (40, 20) has length about 44.7 and leaves the aim at its start of 0, inside the dead zone.
  // (40, 40), of length about 56.6, is past it and sets 45 degrees.
  const Row rows[] = {{40, 20, 0.0f}, {40, 40, 45.0f}, {0, -127, -90.0f}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stick_y);
    kestu_aim_keys state = {};
    kestu_input input = held(row.stick_x, row.stick_y);
    kestu_aim_keys_apply(&state, &input, 1, true, kDt);
    EXPECT_NEAR(state.angle, row.degrees * kDegree, kAngleTolerance);
    EXPECT_EQ(input.stick_x, row.stick_x);
    EXPECT_EQ(input.stick_y, row.stick_y);
  }
}

TEST(AimKeysTest, ZeroKeysWriteTheHeldAimAndRestartTheTurnRamp) {
  struct Row {
    float degrees;
    int stick_x, stick_y;
  };
  for (const Row& row : {Row{0.0f, 127, 0}, Row{90.0f, 0, 127}, Row{-135.0f, -90, -90}}) {
    SCOPED_TRACE(row.degrees);
    // Active already, at the row's angle, with the ramp under way. The written stick is the held
    // aim: -135 degrees gives cos·127 ≈ -89.8, so (-90, -90).
    kestu_aim_keys state = {1, row.degrees * kDegree, 0.3f};
    kestu_input input = held(0, 0);
    kestu_aim_keys_apply(&state, &input, 1, false, kDt);
    EXPECT_EQ(state.turning, 0.0f);
    EXPECT_EQ(input.stick_x, row.stick_x);
    EXPECT_EQ(input.stick_y, row.stick_y);
  }
}

TEST(AimKeysTest, StickModeRestartsTheRampAndReleasingEndsTheAim) {
  kestu_aim_keys state = {};
  for (int i = 0; i < 10; ++i) {
    // In key mode the up key is held for ten ticks, so the ramp builds up beyond 0.1.
    kestu_input input = held(0, 127);
    kestu_aim_keys_apply(&state, &input, 1, false, kDt);
  }
  ASSERT_GT(state.turning, 0.1f);
  // A stick inside the dead zone leaves the aim but still restarts the ramp.
  const float angle = state.angle;
  // (10, 10) has a length of about 14, well inside the dead zone.
  kestu_input input = held(10, 10);
  kestu_aim_keys_apply(&state, &input, 1, true, kDt);
  EXPECT_EQ(state.turning, 0.0f);
  EXPECT_EQ(state.angle, angle);

  // Without the attack bit the aim ends, and the stick passes through unchanged.
  kestu_input released = {1, 0x01, 12, -34};
  kestu_aim_keys_apply(&state, &released, 1, false, kDt);
  EXPECT_EQ(state.active, 0);
  EXPECT_EQ(released.stick_x, 12);
  EXPECT_EQ(released.stick_y, -34);

  // Held again while facing left: the aim starts over at 180 degrees.
  input = held(0, 0);
  kestu_aim_keys_apply(&state, &input, -1, false, kDt);
  EXPECT_NEAR(state.angle, 180.0f * kDegree, kAngleTolerance);
  EXPECT_EQ(input.stick_x, -127);
  EXPECT_EQ(input.stick_y, 0);
}

}  // namespace
