// Carrying: lifting, holding while walking, throwing and putting down.
#include <gtest/gtest.h>

#include <cmath>

#include "stage.h"

namespace {

using stage::input;
using stage::Stage;

// A player standing at the origin with a 0.5 m box over its head.
struct CarryStage : Stage {
  // The throw multiplier is set before the 30 settling ticks. The box of half height 0.25 is then
  // lifted, and ten more ticks let the joint settle.
  explicit CarryStage(float throw_multiplier = 1.0f) {
    floor();
    place(0.0f);
    setBody(KESTU_BODY_THROW, throw_multiplier);
    run(30, input());
    carry(box(2.0f, 0.25f));
    run(10, input());
  }
  // The throw is called directly, not through the character, so the character's carried handle is
  // cleared here.
  void throwAlong(int sx, int sy) {
    kestu_carry_throw(player, carried, &carry_joint, &tuning, character.facing, sx, sy);
    character.carried = 0;
  }
  kpVec2 load() const { return kpBody_GetPosition(carried); }
  kpVec2 loadVelocity() const { return kpBody_GetLinearVelocity(carried); }
};

TEST(Carry, TheLoadSitsOverTheHeadAndStaysThereWhileWalking) {
  Stage s;
  s.floor();
  s.place(0.0f);
  s.run(30, input());
  kpBodyId box = s.box(2.0f, 0.25f);
  // The player's top (0.55 + 0.35), the box's half height 0.25 and a 0.05 gap give 1.2 m. It is
  // grouped the same way in the hold-height test because the result is compared exactly.
  const float d = ((0.55f + 0.35f) + 0.25f) + 0.05f;
  EXPECT_EQ(kestu_carry_hold_y(&s.tuning, box), d);
  s.carry(box);
  kpVec2 p = s.position();
  EXPECT_EQ(kpBody_GetPosition(box).x, p.x);
  EXPECT_EQ(kpBody_GetPosition(box).y, p.y + d);
  EXPECT_TRUE(kpJoint_IsValid(s.carry_joint));

  s.run(60, input(KESTU_BUTTON_RIGHT));
  EXPECT_GT(s.position().x, 2.0f);
  // After 60 ticks of walking right, the joint keeps the box within 0.05 m of its place over the
  // head.
  EXPECT_NEAR(kpBody_GetPosition(box).x, s.position().x, 0.05f);
  EXPECT_NEAR(kpBody_GetPosition(box).y, s.position().y + d, 0.05f);

  // Lifting again replaces the joint.
  kpJointId first = s.carry_joint;
  // Holding again while a joint exists destroys the old joint and makes a new one.
  kestu_carry_hold(s.world, s.player, box, &s.tuning, &s.carry_joint);
  EXPECT_FALSE(kpJoint_IsValid(first));
  EXPECT_TRUE(kpJoint_IsValid(s.carry_joint));
  kestu_carry_release(&s.carry_joint);
  EXPECT_FALSE(kpJoint_IsValid(s.carry_joint));
  // Release zeroes the handle, and a second release on a zeroed handle leaves it as it is.
  EXPECT_EQ(s.carry_joint.index1, 0);
  kestu_carry_release(&s.carry_joint);  // a cleared handle stays cleared
  EXPECT_EQ(s.carry_joint.index1, 0);
}

TEST(Carry, HoldHeightFollowsTheLoadsFirstShape) {
  Stage s;
  kpBodyDef def = kpDefaultBodyDef();
  def.type = kpDynamicBody;
  kpShapeDef shape = kpDefaultShapeDef();
  kpBodyId bare = kpCreateBody(s.world, &def);
  kpBodyId circle = kpCreateBody(s.world, &def);
  kpCircle c = {{0.0f, 0.0f}, 0.4f};
  kpCreateCircleShape(circle, &shape, &c);
  kpBodyId capsule = kpCreateBody(s.world, &def);
  kpCapsule k = {{-0.5f, 0.1f}, {0.5f, -0.1f}, 0.2f};
  kpCreateCapsuleShape(capsule, &shape, &k);
  kpBodyId rounded = kpCreateBody(s.world, &def);
  kpPolygon box = kpMakeBox(0.3f, 0.6f);
  box.radius = 0.1f;
  kpCreatePolygonShape(rounded, &shape, &box);
  const float top = 0.55f + 0.35f;
  // A body with no shape counts as half height 0.3. The circle counts its radius, 0.4. The capsule
  // counts half its vertical span (0.1 - (-0.1)) · 0.5 plus its radius 0.2, giving 0.3. The
  // rounded box counts 0.6 plus its radius 0.1.
  EXPECT_EQ(kestu_carry_hold_y(&s.tuning, bare), (top + 0.3f) + 0.05f);
  EXPECT_EQ(kestu_carry_hold_y(&s.tuning, circle), (top + 0.4f) + 0.05f);
  EXPECT_EQ(kestu_carry_hold_y(&s.tuning, capsule), (top + (0.2f * 0.5f + 0.2f)) + 0.05f);
  EXPECT_EQ(kestu_carry_hold_y(&s.tuning, rounded), (top + (0.6f + 0.1f)) + 0.05f);
}

TEST(Carry, ThrowDirectionFollowsTheStick) {
  // A 45 degree throw at the base speed of 9 has r on each axis.
  const float r = 9.0f * (1.0f / std::sqrt(2.0f));
  struct Row {
    int sx, sy;
    float multiplier;
    float vx, vy;
  };
  // A zero stick, or one of length 28.3 at (20, 20), throws straight up; (30, 30), of length 42.4,
  // is used as aimed. The stick (-127, -64) still throws, while (127, -65) in the putting-down
  // test puts the load down. A multiplier of 4 is limited to 3 and its root taken, so the speed is
  // 9·√3.
  const Row rows[] = {
      {0, 0, 1.0f, 0.0f, 9.0f},
      {20, 20, 1.0f, 0.0f, 9.0f},
      {30, 30, 1.0f, r, r},
      {127, 0, 1.0f, 9.0f, 0.0f},
      {-127, -64, 1.0f, -9.0f * 127.0f / std::sqrt(127.0f * 127.0f + 64.0f * 64.0f),
       -9.0f * 64.0f / std::sqrt(127.0f * 127.0f + 64.0f * 64.0f)},
      {0, 0, 4.0f, 0.0f, 9.0f * std::sqrt(3.0f)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.sx << ", " << row.sy << " x" << row.multiplier);
    CarryStage s(row.multiplier);
    s.throwAlong(row.sx, row.sy);
    EXPECT_FALSE(kpJoint_IsValid(s.carry_joint));
    EXPECT_NEAR(s.loadVelocity().x, row.vx, 1e-3f);
    EXPECT_NEAR(s.loadVelocity().y, row.vy, 1e-3f);
  }
}

TEST(Carry, ThrownLoadsFlyAsFarAsTheThrowSpeedAllows) {
  CarryStage up;
  float start = up.load().y;
  up.throwAlong(0, 0);
  float top = start;
  for (int i = 0; i < 120; ++i) {
    up.step(input());
    top = std::max(top, up.load().y);
  }
  // 9 m/s straight up rises 9² / (2 · 4.05), which means a gravity of 10 m/s².
  EXPECT_NEAR(top - start, 4.05f, 0.05f);

  CarryStage far;
  far.throwAlong(127, 127);
  float x = 0.0f;
  // x stays 0 until the first tick on which the load is below 0.3 m, and that stops the loop.
  for (int i = 0; i < 240 && x == 0.0f; ++i) {
    far.step(input());
    if (far.load().y < 0.3f) x = far.load().x;
  }
  EXPECT_NEAR(x - far.position().x, 9.65f, 0.1f);
}

TEST(Carry, PuttingDownPlacesTheLoadOnTheFacingSide) {
  for (int facing : {-1, 1}) {
    SCOPED_TRACE(facing);
    CarryStage s;
    s.character.facing = static_cast<int8_t>(facing);
    kpVec2 p = s.position();
    s.throwAlong(127, -65);
    // The box's half width 0.25, the 0.35 and a 0.05 gap give 0.65 m, to the side the character
    // faces.
    const float side = ((0.25f + 0.35f) + 0.05f) * static_cast<float>(facing);
    EXPECT_EQ(s.load().x, p.x + side);
    // The player's centre minus 0.55 and 0.35 is its bottom. The box centre sits its half height
    // 0.25 plus 0.02 above that, and a rotation sine of 0 means it is level.
    EXPECT_EQ(s.load().y, (((p.y - 0.55f) - 0.35f) + 0.25f) + 0.02f);
    EXPECT_EQ(kpBody_GetRotation(s.carried).s, 0.0f);
    s.run(60, input());
    EXPECT_NEAR(s.load().x, p.x + side, 0.05f);
    // After 60 ticks the box rests on the floor with its centre at its half height.
    EXPECT_NEAR(s.load().y, 0.25f, 0.02f);
  }
}

}  // namespace
