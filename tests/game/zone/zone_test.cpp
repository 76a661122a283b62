#include <gtest/gtest.h>

#include "game/kestu_game.h"
#include "tests/game/game_world_fixture.h"

namespace {

using game_world_fixture::GameWorldTest;

kestu_zone_desc Zone(int kind, kpVec2 pos, kpVec2 half) {
  kestu_zone_desc zone = {};
  zone.kind = uint8_t(kind);
  zone.pos = pos;
  zone.half = half;
  zone.density = 1.0f;
  zone.drag = 2.0f;
  return zone;
}

// Overlapping gravity zones: the later one wins; edges count as inside; the
// water band reaches 0.4 above the surface; wind zones leave the environment alone.
TEST(ZoneEnvTest, LaterZonesWinAndWaterReachesAboveItsSurface) {
  kestu_zone_desc zones[4];
  zones[0] = Zone(KESTU_ZONE_GRAVITY, {0.0f, 0.0f}, {2.0f, 2.0f});
  zones[0].gravity = {0.0f, 5.0f};
  zones[1] = Zone(KESTU_ZONE_GRAVITY, {1.0f, 0.0f}, {2.0f, 2.0f});
  zones[1].gravity = {3.0f, 0.0f};
  zones[2] = Zone(KESTU_ZONE_WATER, {10.0f, 0.0f}, {2.0f, 1.0f});
  zones[2].drag = 3.0f;
  zones[3] = Zone(KESTU_ZONE_WIND, {10.0f, 0.0f}, {5.0f, 5.0f});
  zones[3].flow = {9.0f, 9.0f};
  const kpVec2 world = {0.0f, -10.0f};
  struct Case {
    float x, y;
    kpVec2 gravity;
    bool inWater;
  };
  const Case cases[] = {
      {0.0f, 0.0f, {3.0f, 0.0f}, false},   // both gravity zones: the later one
      {-1.5f, 0.0f, {0.0f, 5.0f}, false},  // the first alone
      {-2.0f, 2.0f, {0.0f, 5.0f}, false},  // its corner, edges included
      {-2.01f, 0.0f, world, false},        // outside every zone
      {10.0f, 1.3f, world, true},          // 0.3 above the surface
      {10.0f, 1.5f, world, false},         // 0.5 above
      {10.0f, -1.0f, world, true},         // the bottom edge
      {12.0f, 0.0f, world, true},          // the side edge
      {12.01f, 0.0f, world, false},       {10.0f, -1.01f, world, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    kestu_zone_env env;
    kestu_zone_env_at(&env, zones, 4, world, c.x, c.y);
    EXPECT_EQ(env.gravity.x, c.gravity.x);
    EXPECT_EQ(env.gravity.y, c.gravity.y);
    EXPECT_EQ(env.in_water, c.inWater ? 1 : 0);
    EXPECT_EQ(env.surface, c.inWater ? 1.0f : 0.0f);
    EXPECT_EQ(env.drag, c.inWater ? 3.0f : 0.0f);
  }
}

// Zone forces are read back as the velocity change of one step in a world
// without gravity of its own, while the zones are told the room gravity is
// (0, -10).
class ZoneForceTest : public GameWorldTest {
 protected:
  void SetUp() override { MakeWorld(1, {0.0f, 0.0f}); }
};

TEST_F(ZoneForceTest, EachKindPushesTowardsItsOwnRule) {
  const kpVec2 roomGravity = {0.0f, -10.0f};
  const float dt = 1.0f / 60.0f;
  struct Case {
    const char* name;
    kestu_zone_desc zone;
    kpVec2 velocity;
    float angularVelocity;
    float gravityScale;
    kpVec2 expectedVelocity;
    float expectedAngular;
  };
  // A unit box of density 1 (mass 1, inertia 1/6) centred at the origin.
  kestu_zone_desc gravity = Zone(KESTU_ZONE_GRAVITY, {0.0f, 0.0f}, {5.0f, 5.0f});
  gravity.gravity = {0.0f, 10.0f};
  kestu_zone_desc wind = Zone(KESTU_ZONE_WIND, {0.0f, 0.0f}, {5.0f, 5.0f});
  wind.flow = {4.0f, 0.0f};
  wind.drag = 3.0f;
  // Surface at y = 0: the box is half under water (f = 0.5).
  kestu_zone_desc water = Zone(KESTU_ZONE_WATER, {0.0f, -5.0f}, {5.0f, 5.0f});
  kestu_zone_desc deep = Zone(KESTU_ZONE_WATER, {0.0f, 0.0f}, {5.0f, 5.0f});
  const Case cases[] = {
      // (zone g - g) * scale * m = (0, 20) * 0.5
      {"gravity", gravity, {0.0f, 0.0f}, 0.0f, 0.5f, {0.0f, 10.0f * dt}, 0.0f},
      // (flow - v) * drag * m = (3, 0) * 3
      {"wind", wind, {1.0f, 0.0f}, 0.0f, 1.0f, {1.0f + 9.0f * dt, 0.0f}, 0.0f},
      // half the weight up, drag (1) * 2 * 0.5, torque -2 * 2 * (1/6) * 0.5
      {"half under water", water, {0.0f, -1.0f}, 2.0f, 1.0f, {0.0f, -1.0f + 6.0f * dt}, 2.0f - 2.0f * dt},
      // fully under: the whole weight and the whole drag
      {"under water", deep, {0.0f, -1.0f}, 0.0f, 1.0f, {0.0f, -1.0f + 12.0f * dt}, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kpBodyId body = BoxBody(kpDynamicBody, {0.0f, 0.0f}, 0.5f, 0.5f);
    kpBody_SetLinearVelocity(body, c.velocity);
    kpBody_SetAngularVelocity(body, c.angularVelocity);
    kpBody_SetGravityScale(body, c.gravityScale);
    ASSERT_FLOAT_EQ(kpBody_GetMass(body), 1.0f);
    kestu_zone_apply(&c.zone, 1, roomGravity, body);
    Step();
    kpVec2 v = kpBody_GetLinearVelocity(body);
    EXPECT_NEAR(v.x, c.expectedVelocity.x, 1e-5f);
    EXPECT_NEAR(v.y, c.expectedVelocity.y, 1e-5f);
    EXPECT_NEAR(kpBody_GetAngularVelocity(body), c.expectedAngular, 1e-5f);
    kpDestroyBody(body);
  }
}

// Only awake dynamic bodies with mass feel zones, and never by being woken.
TEST_F(ZoneForceTest, SleepingStaticAndKinematicBodiesAreLeftAlone) {
  kestu_zone_desc gravity = Zone(KESTU_ZONE_GRAVITY, {0.0f, 0.0f}, {50.0f, 50.0f});
  gravity.gravity = {0.0f, 10.0f};
  kpBodyId sleeper = BoxBody(kpDynamicBody, {0.0f, 0.0f}, 0.5f, 0.5f);
  kpBody_SetAwake(sleeper, false);
  kpBodyId kinematic = BoxBody(kpKinematicBody, {5.0f, 0.0f}, 0.5f, 0.5f);
  for (kpBodyId body : {sleeper, kinematic}) kestu_zone_apply(&gravity, 1, {0.0f, -10.0f}, body);
  Step();
  EXPECT_FALSE(kpBody_IsAwake(sleeper));
  EXPECT_EQ(kpBody_GetPosition(kinematic).y, 0.0f);
  EXPECT_EQ(kpBody_GetLinearVelocity(kinematic).y, 0.0f);
}

}  // namespace
