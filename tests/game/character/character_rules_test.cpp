// The character's rules that need no world: init and reset, the effective
// tuning, grip, strike and aim.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "game/kestu_game.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// The float nearest to 1/3, which is the lower limit of every multiplier.
constexpr float kFloor = 0.333333343f;

TEST(CharacterState, InitAndResetTouchTheirFields) {
  kestu_character c;
  // memcmp compares every byte, padding included, so none of the 0xAB fill may survive init.
  std::memset(&c, 0xAB, sizeof c);
  kestu_character_init(&c);
  kestu_character zero;
  std::memset(&zero, 0, sizeof zero);
  zero.facing = 1;
  zero.air_ticks = 255;
  EXPECT_EQ(std::memcmp(&c, &zero, sizeof c), 0);

  // Reset keeps prev_buttons, facing, jump_cut and grounded; clears the rest.
  std::memset(&c, 0x5A, sizeof c);
  c.hold_distance = 2.0f;
  c.facing = -1;
  kestu_character_reset(&c);
  EXPECT_EQ(c.prev_buttons, 0x5A);
  EXPECT_EQ(c.facing, -1);
  EXPECT_EQ(c.jump_cut, 0x5A);
  EXPECT_EQ(c.grounded, 0x5A);
  // Reset sets air_ticks back to 255, as init does; the 0x5A value is not kept.
  EXPECT_EQ(c.air_ticks, 255);
  EXPECT_EQ(c.hold_distance, 0.0f);
  // The signed fields are cast so that they fit the byte array; zero reads the same either way.
  const uint8_t cleared[] = {c.rope,
                             c.segment,
                             c.regrab_pause,
                             c.swim_pause,
                             c.clinging,
                             static_cast<uint8_t>(c.cling_side),
                             c.wall_pause,
                             c.throw_pause,
                             c.aiming,
                             static_cast<uint8_t>(c.aim_x),
                             static_cast<uint8_t>(c.aim_y),
                             c.attack_pause,
                             c.grip_ticks,
                             c.guarding};
  for (uint8_t v : cleared) EXPECT_EQ(v, 0);
  EXPECT_EQ(c.carried, 0u);

  kestu_body b;
  std::memset(&b, 0xFF, sizeof b);
  kestu_body_default(&b);
  for (int i = 0; i < KESTU_BODY_EXTRA_MASS; ++i) EXPECT_EQ(b.multipliers[i], 1.0f);
  // Extra mass is an amount, not a factor, so it defaults to 0 while every multiplier before it
  // defaults to 1.
  EXPECT_EQ(b.multipliers[KESTU_BODY_EXTRA_MASS], 0.0f);
  EXPECT_EQ(b.mode, KESTU_ATTACK_SHOOT);
  EXPECT_EQ(b.guard, 1);
}

TEST(CharacterTuning, MultipliersAreLimitedAndNaNIsNeutral) {
  using Field = float kestu_player_tuning::*;
  struct Row {
    const char* what;
    int index;
    float value;
    int index2;  // a second multiplier, -1 for none
    float value2;
    Field field;
    float expected;
  };
  const float s3 = std::sqrt(3.0f);
  // Multipliers are limited to [1/3, 3] and NaN counts as 1: speed 10 gives 6·3 = 18, and throw 4
  // gives 9·√3. The jump is scaled by 1 - extra/carry, also limited below by 1/3. An extra mass of
  // 1.25 against 2.5 gives 0.5, so 1.6. An extra mass of 2.5 gives 0, limited to 1/3. With carry
  // doubled to 5, 1.25 gives 0.75, so 2.4.
  const Row rows[] = {
      {"speed 10 acts as 3", KESTU_BODY_SPEED, 10.0f, -1, 0, &kestu_player_tuning::run_speed, 18.0f},
      {"speed on air speed", KESTU_BODY_SPEED, 10.0f, -1, 0, &kestu_player_tuning::air_speed, 15.0f},
      {"speed 0.1 acts as 1/3", KESTU_BODY_SPEED, 0.1f, -1, 0, &kestu_player_tuning::run_speed, 6.0f * kFloor},
      {"speed NaN acts as 1", KESTU_BODY_SPEED, kNaN, -1, 0, &kestu_player_tuning::run_speed, 6.0f},
      {"climb on wall climb", KESTU_BODY_CLIMB, 2.0f, -1, 0, &kestu_player_tuning::climb_speed, 5.0f},
      {"climb on rope climb", KESTU_BODY_CLIMB, 2.0f, -1, 0, &kestu_player_tuning::rope_climb, 5.0f},
      {"accel", KESTU_BODY_ACCEL, 2.0f, -1, 0, &kestu_player_tuning::ground_accel, 100.0f},
      {"accel NaN", KESTU_BODY_ACCEL, kNaN, -1, 0, &kestu_player_tuning::ground_accel, 50.0f},
      {"carry", KESTU_BODY_CARRY, 10.0f, -1, 0, &kestu_player_tuning::carry_mass, 7.5f},
      {"carry NaN", KESTU_BODY_CARRY, kNaN, -1, 0, &kestu_player_tuning::carry_mass, 2.5f},
      {"throw through its root", KESTU_BODY_THROW, 4.0f, -1, 0, &kestu_player_tuning::throw_speed, 9.0f * s3},
      {"throw NaN", KESTU_BODY_THROW, kNaN, -1, 0, &kestu_player_tuning::throw_speed, 9.0f},
      {"grip", KESTU_BODY_GRIP, 2.0f, -1, 0, &kestu_player_tuning::grip_mass, 6.0f},
      {"grip NaN", KESTU_BODY_GRIP, kNaN, -1, 0, &kestu_player_tuning::grip_mass, 3.0f},
      {"swim replaces", KESTU_BODY_SWIM, 0.5f, -1, 0, &kestu_player_tuning::swim_factor, 0.5f},
      {"swim 10", KESTU_BODY_SWIM, 10.0f, -1, 0, &kestu_player_tuning::swim_factor, 3.0f},
      {"swim NaN", KESTU_BODY_SWIM, kNaN, -1, 0, &kestu_player_tuning::swim_factor, 1.0f},
      {"jump", KESTU_BODY_JUMP, 2.0f, -1, 0, &kestu_player_tuning::jump_height, 6.4f},
      {"jump NaN", KESTU_BODY_JUMP, kNaN, -1, 0, &kestu_player_tuning::jump_height, 3.2f},
      {"extra mass of half the carry mass", KESTU_BODY_EXTRA_MASS, 1.25f, -1, 0, &kestu_player_tuning::jump_height,
       1.6f},
      {"extra mass equal to the carry mass", KESTU_BODY_EXTRA_MASS, 2.5f, -1, 0, &kestu_player_tuning::jump_height,
       3.2f * kFloor},
      {"extra mass against the effective carry mass", KESTU_BODY_EXTRA_MASS, 1.25f, KESTU_BODY_CARRY, 2.0f,
       &kestu_player_tuning::jump_height, 2.4f},
      {"negative extra mass counts as none", KESTU_BODY_EXTRA_MASS, -5.0f, -1, 0, &kestu_player_tuning::jump_height,
       3.2f},
      {"NaN extra mass counts as none", KESTU_BODY_EXTRA_MASS, kNaN, -1, 0, &kestu_player_tuning::jump_height, 3.2f},
  };
  kestu_player_tuning base;
  kestu_player_tuning_default(&base);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    kestu_body body;
    kestu_body_default(&body);
    body.multipliers[row.index] = row.value;
    if (row.index2 >= 0) body.multipliers[row.index2] = row.value2;
    kestu_player_tuning out;
    kestu_body_apply(&base, &body, &out);
    // Compared exactly, so the expected values must be the same float products.
    EXPECT_EQ(out.*row.field, row.expected);
    // What no multiplier touches stays as in the base.
    EXPECT_EQ(out.radius, base.radius);
    EXPECT_EQ(out.half, base.half);
    EXPECT_EQ(out.density, base.density);
    EXPECT_EQ(out.air_accel, base.air_accel);
    EXPECT_EQ(out.rope_swing, base.rope_swing);
    EXPECT_EQ(out.coyote_ticks, base.coyote_ticks);
  }

  // A carry mass of 0 makes j NaN: the jump height stays.
  base.carry_mass = 0.0f;
  kestu_body body;
  kestu_body_default(&body);
  kestu_player_tuning out;
  kestu_body_apply(&base, &body, &out);
  EXPECT_EQ(out.jump_height, 3.2f);
}

TEST(CharacterGrip, OverloadLosesTheGripOnTheSixtiethTick) {
  kestu_player_tuning t;
  kestu_player_tuning_default(&t);  // grip mass 3
  kestu_character c;
  kestu_character_init(&c);
  c.rope = 1;
  // ASSERT stops at the first early loss instead of flooding the output for 59 ticks.
  for (int tick = 1; tick < 60; ++tick) ASSERT_FALSE(kestu_character_grip(&c, &t, 3.1f)) << tick;
  EXPECT_TRUE(kestu_character_grip(&c, &t, 3.1f));
  EXPECT_EQ(c.grip_ticks, 0);

  // A load at the grip mass, or a character holding nothing, starts over.
  for (int tick = 0; tick < 30; ++tick) kestu_character_grip(&c, &t, 3.1f);
  EXPECT_FALSE(kestu_character_grip(&c, &t, 3.0f));
  EXPECT_EQ(c.grip_ticks, 0);
  c.rope = 0;
  // Clinging counts as holding, just as a rope does; once neither is set, the count resets.
  c.clinging = 1;
  for (int tick = 0; tick < 30; ++tick) kestu_character_grip(&c, &t, 9.0f);
  c.clinging = 0;
  EXPECT_FALSE(kestu_character_grip(&c, &t, 9.0f));
  EXPECT_EQ(c.grip_ticks, 0);
}

TEST(CharacterAttack, StrikeDirectionFromButtonsStickOrFacing) {
  struct Row {
    const char* what;
    uint8_t buttons;
    int sx, sy;
    int8_t facing;
    int ax, ay;
  };
  // 0x10 is attack, 0x01 left and 0x02 right. Left with right goes right, and a button beats the
  // stick. A stick of length 50, (30, -40), is used as it is; (30, 39) is about 49.5 long, too
  // short, so the facing decides.
  const Row rows[] = {
      {"left", 0x10 | 0x01, 0, 0, 1, -127, 0},
      {"left with right goes right", 0x10 | 0x03, 0, 0, -1, 127, 0},
      {"right", 0x10 | 0x02, 0, 90, -1, 127, 0},
      {"stick of length 50", 0x10, 30, -40, 1, 30, -40},
      {"short stick takes facing right", 0x10, 30, 39, 1, 127, 0},
      {"short stick takes facing left", 0x10, 0, 0, -1, -127, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    kestu_character c;
    kestu_character_init(&c);
    c.facing = row.facing;
    c.aiming = 1;
    kestu_input in = {1, row.buttons, static_cast<int8_t>(row.sx), static_cast<int8_t>(row.sy)};
    EXPECT_TRUE(kestu_character_strike(&c, &in));
    EXPECT_EQ(c.aim_x, row.ax);
    EXPECT_EQ(c.aim_y, row.ay);
    EXPECT_EQ(c.attack_pause, kestu_rule_attack_pause());
    EXPECT_EQ(c.aiming, 0);
  }
}

TEST(CharacterAttack, OneStrikePerPressAndThePauseCountsDown) {
  kestu_character c;
  kestu_character_init(&c);
  kestu_input press = {1, 0x10, 0, 0};
  kestu_input idle = {1, 0, 0, 0};
  EXPECT_TRUE(kestu_character_strike(&c, &press));
  // prev_buttons is kept by hand here, because a strike needs the attack bit to be newly set.
  c.prev_buttons = press.buttons;
  EXPECT_FALSE(kestu_character_strike(&c, &press));  // held, not newly pressed
  // A new press before the pause ran out does nothing; the pause reaches 0
  // on the 30th call after the strike, and a press on that call strikes.
  c.prev_buttons = 0;
  for (int i = 2; i < 29; ++i) kestu_character_strike(&c, &idle);
  EXPECT_EQ(c.attack_pause, 2);
  EXPECT_FALSE(kestu_character_strike(&c, &press));
  EXPECT_TRUE(kestu_character_strike(&c, &press));
}

TEST(CharacterAttack, AimingStandsStillAndReleasesAShot) {
  kestu_character c;
  kestu_character_init(&c);
  c.facing = -1;
  // First held tick: aim by facing, then the buttons and stick turn it.
  struct Tick {
    uint8_t buttons;
    int sx, sy;
    bool shot;
    int ax, ay;
    int facing;
  };
  // A stick with x within 12 of upright leaves facing as it is, while -13 turns it left. (20, 20)
  // is too short, so the aim stays. Releasing attack shoots; pressing again and releasing right
  // away is still within the pause after that shot, so nothing is shot.
  const Tick ticks[] = {
      {0x10, 0, 0, false, -127, 0, -1},        {0x10 | 0x02, 0, 0, false, 127, 0, 1},
      {0x10 | 0x01, 0, 0, false, -127, 0, -1}, {0x10 | 0x03, 0, 0, false, 127, 0, 1},
      {0x10, 40, 60, false, 40, 60, 1},        {0x10, -13, 60, false, -13, 60, -1},
      {0x10, 12, 60, false, 12, 60, -1},  // within 12 of upright keeps facing
      {0x10, 20, 20, false, 12, 60, -1},  // too short: aim kept
      {0x00, 0, 0, true, 12, 60, -1},          {0x10, 0, 0, false, -127, 0, -1},
      {0x00, 0, 0, false, -127, 0, -1},  // released within the pause: no shot
  };
  int n = 0;
  for (const Tick& t : ticks) {
    SCOPED_TRACE(n++);
    // 0x04 is ORed into every tick to show that buttons other than left and right get through.
    kestu_input in = {1, static_cast<uint8_t>(t.buttons | 0x04), static_cast<int8_t>(t.sx), static_cast<int8_t>(t.sy)};
    EXPECT_EQ(kestu_character_aim(&c, &in), t.shot);
    EXPECT_EQ(c.aim_x, t.ax);
    EXPECT_EQ(c.aim_y, t.ay);
    EXPECT_EQ(c.facing, t.facing);
    if (t.buttons & 0x10) {
      // Standing: no stick, no left or right; other buttons stay.
      EXPECT_EQ(in.stick_x, 0);
      EXPECT_EQ(in.stick_y, 0);
      EXPECT_EQ(in.buttons, static_cast<uint8_t>((t.buttons & ~0x03) | 0x04));
    }
  }
  // The two calls after the shot leave the pause at 28.
  EXPECT_EQ(c.attack_pause, 28);
}

}  // namespace
