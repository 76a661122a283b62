// Character movement in a stepped world: jumping, running, clinging and
// climbing, swimming, and the grip on a rope.
#include <gtest/gtest.h>

#include <cmath>

#include "stage.h"

namespace {

using stage::input;
using stage::Stage;

constexpr uint8_t kLeft = KESTU_BUTTON_LEFT;
constexpr uint8_t kRight = KESTU_BUTTON_RIGHT;
constexpr uint8_t kJump = KESTU_BUTTON_JUMP;
constexpr uint8_t kUse = KESTU_BUTTON_USE;

TEST(CharacterJump, HeightFollowsGravityLoadAndEarlyRelease) {
  struct Row {
    const char* what;
    float gravity;
    float extra_mass;
    int held_ticks;   // jump held this many ticks, then released
    float low, high;  // the rise of the body's centre
  };
  const Row rows[] = {
      {"jump height 3.2 under -10", -10.0f, 0.0f, 1000, 3.15f, 3.2f},
      {"weak gravity uses g = 1", -0.5f, 0.0f, 1000, 6.35f, 6.4f},
      {"half the carry mass as extra load", -10.0f, 1.25f, 1000, 1.55f, 1.62f},
      // The contact that the jump's step lifted off still stands in the
      // body's contact list on the next tick, so a release on that tick
      // finds ground and cuts nothing.
      {"released on the tick after the press", -10.0f, 0.0f, 1, 3.15f, 3.2f},
      {"released one tick later: cut once", -10.0f, 0.0f, 2, 0.95f, 1.02f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Stage s(row.gravity);
    s.floor();
    s.place(0.0f);
    s.setBody(KESTU_BODY_EXTRA_MASS, row.extra_mass);
    s.run(30, input());
    ASSERT_EQ(s.character.grounded, 1);
    float start = s.position().y;
    float top = start;
    for (int i = 0; i < 2000; ++i) {
      s.step(input(i < row.held_ticks ? kJump : 0));
      top = std::max(top, s.position().y);
      if (i > 2 && s.velocity().y <= 0.0f) break;
    }
    EXPECT_GE(top - start, row.low);
    EXPECT_LE(top - start, row.high);
    EXPECT_EQ(s.character.jump_cut, row.held_ticks == 2 ? 1 : 0);
  }
}

TEST(CharacterJump, CoyoteTicksAllowAJumpOnTheFourthAirborneTickOnly) {
  for (int airborne : {4, 5}) {
    SCOPED_TRACE(airborne);
    Stage s;
    s.floor(-10.0f, 0.0f);  // a ledge ending at x = 0
    s.place(-0.5f);
    s.run(20, input());
    // Walk off the ledge until the next tick is the given airborne tick.
    int guard = 0;
    while (s.character.air_ticks != airborne - 1 && guard++ < 200) s.step(input(kRight));
    ASSERT_EQ(s.character.air_ticks, airborne - 1);
    float vy = s.velocity().y;
    s.move(input(kJump));
    if (airborne <= s.tuning.coyote_ticks) {
      EXPECT_EQ(s.character.air_ticks, 255);
      EXPECT_NEAR(s.velocity().y, 8.0f, 1e-4f);
    } else {
      EXPECT_EQ(s.character.air_ticks, airborne);
      EXPECT_EQ(s.velocity().y, vy);
    }
  }
}

TEST(CharacterRun, AccelerationTopSpeedFacingAndGround) {
  struct Row {
    const char* what;
    float friction;
    float belt;
    kestu_input in;
    float gain_low, gain_high;  // speed gained in the first tick
    float low, high;            // speed after two seconds
    int facing;
  };
  const Row rows[] = {
      {"run right", 0.6f, 0.0f, input(kRight), 0.70f, 0.745f, 5.8f, 6.0f, 1},
      {"run left", 0.6f, 0.0f, input(kLeft), -0.745f, -0.70f, -6.0f, -5.8f, -1},
      {"left with right goes right", 0.6f, 0.0f, input(kLeft | kRight), 0.70f, 0.745f, 5.8f, 6.0f, 1},
      {"ice grips a third", 0.1f, 0.0f, input(kRight), 0.20f, 0.26f, 5.8f, 6.05f, 1},
      {"stick x 10 creeps without turning", 0.6f, 0.0f, input(0, 10), 0.3f, 0.45f, 0.3f, 0.45f, -1},
      {"a belt carries an idle player", 0.6f, 2.0f, input(), 0.0f, 0.8f, 1.9f, 2.05f, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Stage s;
    if (row.belt != 0.0f) {
      s.belt(-60.0f, 60.0f, row.belt);
    } else {
      s.floor(-60.0f, 60.0f, row.friction);
    }
    s.place(0.0f);
    s.character.facing = -1;
    s.run(20, input());
    float v0 = s.velocity().x;
    s.step(row.in);
    float gain = s.velocity().x - v0;
    EXPECT_GE(gain, row.gain_low);
    EXPECT_LE(gain, row.gain_high);
    // Never more than the ground acceleration allows.
    EXPECT_LE(std::fabs(gain), 50.0f / 60.0f);
    s.run(119, row.in);
    EXPECT_GE(s.velocity().x, row.low);
    EXPECT_LE(s.velocity().x, row.high);
    EXPECT_EQ(s.character.facing, row.facing);
  }
}

// A player standing beside a wall 4 m thick on the given side.
struct WallStage : Stage {
  WallStage(bool climbable, float top = 10.0f, int side = 1) : side(side) {
    floor();
    float face = static_cast<float>(side) * 1.35f;
    wall(side > 0 ? face : face - 4.0f, top, climbable, 4.0f);
    place(static_cast<float>(side) * 0.9f);
    run(20, input());
  }
  uint8_t toward() const { return side > 0 ? kRight : kLeft; }
  // Jumps against the wall and holds towards it until the character clings.
  bool jumpAtWall() {
    step(input(kJump | toward()));
    for (int i = 0; i < 30 && character.clinging == 0; ++i) step(input(toward()));
    return character.clinging != 0;
  }
  int side;
};

TEST(CharacterWall, OnlyAClimbableWallIsClungTo) {
  WallStage plain(false);
  EXPECT_FALSE(plain.jumpAtWall());
  WallStage climbable(true);
  ASSERT_TRUE(climbable.jumpAtWall());
  EXPECT_EQ(climbable.character.cling_side, 1);
  EXPECT_EQ(climbable.character.grounded, 0);
}

TEST(CharacterWall, ClimbHoldAndWallJump) {
  for (int side : {1, -1}) {
    SCOPED_TRACE(side);
    WallStage s(true, 10.0f, side);
    ASSERT_TRUE(s.jumpAtWall());
    EXPECT_EQ(s.character.cling_side, side);
    s.run(40, input(0, 0, 127));
    EXPECT_NEAR(s.velocity().y, 2.5f, 0.1f);
    EXPECT_EQ(s.character.clinging, 1);
    s.run(40, input());
    EXPECT_NEAR(s.velocity().y, 0.0f, 0.05f);
    EXPECT_EQ(s.character.clinging, 1);

    // The jump off the wall: away from it at air speed, up at 0.85 vj.
    s.move(input(kJump));
    EXPECT_NEAR(s.velocity().x, -5.0f * static_cast<float>(side), 1e-4f);
    EXPECT_NEAR(s.velocity().y, 0.85f * 8.0f, 1e-4f);
    EXPECT_EQ(s.character.clinging, 0);
    EXPECT_EQ(s.character.wall_pause, 15);
  }
}

TEST(CharacterWall, ClimbingOverTheTopPopsOntoTheLedge) {
  WallStage s(true, 3.0f);
  ASSERT_TRUE(s.jumpAtWall());
  // The move that finds the wall gone under the hands sets (2, 3).
  for (int i = 0; i < 200; ++i) {
    s.move(input(kRight, 0, 127));
    if (s.character.clinging == 0) break;
    s.settle();
  }
  EXPECT_NEAR(s.velocity().x, 2.0f, 1e-4f);
  EXPECT_NEAR(s.velocity().y, 3.0f, 1e-4f);
  s.settle();
  s.run(60, input());
  EXPECT_EQ(s.character.clinging, 0);
  EXPECT_EQ(s.character.grounded, 1);
  EXPECT_GT(s.position().x, 1.0f + s.tuning.radius);
  EXPECT_NEAR(s.position().y, 3.0f + s.tuning.half + s.tuning.radius, 0.05f);
}

TEST(CharacterSwim, StrokesDependOnDepthAndPause) {
  // Deep water: a stroke sets vy to 3 × swim; the next one works 20 ticks later.
  for (int later : {19, 20}) {
    SCOPED_TRACE(later);
    Stage s;
    s.floor();
    s.water(-20.0f, 20.0f, 0.0f, 10.0f);
    s.place(0.0f, 4.0f);
    s.run(30, input());
    s.move(input(kJump));
    EXPECT_NEAR(s.velocity().y, 3.0f, 1e-4f);
    EXPECT_EQ(s.character.swim_pause, 20);
    s.settle();
    s.run(later - 1, input());
    float vy = s.velocity().y;
    s.move(input(kJump));
    if (later == 20) {
      EXPECT_NEAR(s.velocity().y, 3.0f, 1e-4f);
    } else {
      EXPECT_EQ(s.velocity().y, vy);
    }
  }

  // Near the surface a stroke is a full jump.
  Stage t;
  t.floor();
  t.water(-20.0f, 20.0f, 0.0f, 1.2f);
  t.place(0.0f);
  t.run(30, input());
  ASSERT_LT(t.zones[0].pos.y + t.zones[0].half.y - t.position().y, 0.7f);
  t.move(input(kJump));
  EXPECT_NEAR(t.velocity().y, 8.0f, 1e-4f);
}

TEST(CharacterRope, OverloadLosesTheGripOnTheSixtiethTick) {
  for (float extra : {2.0f, 1.8f}) {
    SCOPED_TRACE(extra);
    Stage s;
    s.floor();
    s.rope(0.0f, 8.0f, 4.0f, 8);
    s.place(0.0f, 2.5f);
    s.setBody(KESTU_BODY_EXTRA_MASS, extra);
    s.step(input(kUse));
    ASSERT_EQ(s.character.rope, 1);
    int lost_on = 0;
    for (int tick = 1; tick <= 120 && lost_on == 0; ++tick) {
      if (s.step(input())) lost_on = tick;
    }
    if (extra == 2.0f) {
      EXPECT_EQ(lost_on, 60);
      EXPECT_EQ(s.character.rope, 0);
      EXPECT_EQ(s.character.regrab_pause, 59);
    } else {
      EXPECT_EQ(lost_on, 0);
      EXPECT_EQ(s.character.rope, 1);
    }
  }
}

}  // namespace
