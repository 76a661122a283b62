#include <gtest/gtest.h>

#include <cstring>

#include "game/kestu_game.h"
#include "game/zone/oneway_callbacks.h"
#include "tests/game/game_world_fixture.h"

namespace {

using game_world_fixture::GameWorldTest;

// The direction rides in the category bits next to the climbable (4) and
// rope-blocking (8) bits without disturbing them.
TEST(OneWayMarkTest, DirectionRoundTripsThroughTheCategoryBits) {
  struct Case {
    int direction;
    uint64_t category;
    bool preSolve;
  };
  const Case cases[] = {
      {0, 1 | 4 | 8, false},
      {KESTU_ONEWAY_UP, 1 | 4 | 8 | 0x10, true},
      {KESTU_ONEWAY_RIGHT, 1 | 4 | 8 | 0x10 | 0x20, true},
      {KESTU_ONEWAY_DOWN, 1 | 4 | 8 | 0x10 | 0x40, true},
      {KESTU_ONEWAY_LEFT, 1 | 4 | 8 | 0x10 | 0x60, true},
      {5, 1 | 4 | 8, false},
      {-1, 1 | 4 | 8, false},
  };
  kpWorldDef worldDef = kpDefaultWorldDef();
  kpWorldId world = kpCreateWorld(&worldDef);
  kpBodyDef bodyDef = kpDefaultBodyDef();
  kpBodyId body = kpCreateBody(world, &bodyDef);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction);
    kpShapeDef def = kpDefaultShapeDef();
    def.filter.categoryBits = 1 | 4 | 8;
    kestu_oneway_mark(&def, c.direction);
    EXPECT_EQ(def.filter.categoryBits, c.category);
    EXPECT_EQ(def.enablePreSolveEvents, c.preSolve);
    kpPolygon box = kpMakeBox(1.0f, 1.0f);
    kpShapeId shape = kpCreatePolygonShape(body, &def, &box);
    EXPECT_EQ(kestu_oneway_of(shape), c.preSolve ? c.direction : 0);
  }
  kpDestroyWorld(world);
}

// The pinned tolerance for a body sinking at 1 m/s: the float form
// -((-0.0166666675 u) + 0.08), not u / 60.
TEST(OneWayToleranceTest, FollowsTheFloatFormBitForBit) {
  float t = kestu_oneway_tolerance(-1.0f);
  uint32_t bits;
  std::memcpy(&bits, &t, 4);
  EXPECT_EQ(bits, 0xBDC5F92Cu);
  EXPECT_EQ(kestu_oneway_tolerance(0.5f), -0.08f);
  EXPECT_EQ(kestu_oneway_tolerance(0.0f), -0.08f);
  EXPECT_EQ(kestu_oneway_tolerance(-6.0f), -((-0.0166666675f * -6.0f) + 0.08f));
}

class OneWayTest : public GameWorldTest {};

// The pre-solve rule on hand-made manifolds: a platform box "up" at the
// origin, a dynamic box above it.
TEST_F(OneWayTest, PreSolveHoldsOnlyBodiesComingFromTheNormalSide) {
  struct Case {
    const char* name;
    float platformAngle;
    int otherType;
    bool platformIsA;
    kpVec2 normal;  // the manifold's, from A to B
    float separation;
    kpVec2 velocity;
    int expectedPoints;
  };
  const Case cases[] = {
      {"resting on top", 0.0f, kpDynamicBody, true, {0.0f, 1.0f}, -0.01f, {0.0f, 0.0f}, 2},
      {"0.1 deep sinking at 1 m/s passes", 0.0f, kpDynamicBody, true, {0.0f, 1.0f}, -0.1f, {0.0f, -1.0f}, 0},
      {"0.09 deep sinking at 1 m/s holds", 0.0f, kpDynamicBody, true, {0.0f, 1.0f}, -0.09f, {0.0f, -1.0f}, 2},
      {"0.09 deep rising passes", 0.0f, kpDynamicBody, true, {0.0f, 1.0f}, -0.09f, {0.0f, 1.0f}, 0},
      {"touching from below passes", 0.0f, kpDynamicBody, true, {0.0f, -1.0f}, -0.01f, {0.0f, 0.0f}, 0},
      {"platform as shape B", 0.0f, kpDynamicBody, false, {0.0f, -1.0f}, -0.01f, {0.0f, 0.0f}, 2},
      {"platform turned a quarter: up is -x", kpPi / 2.0f, kpDynamicBody, true, {0.0f, 1.0f}, -0.01f, {0.0f, 0.0f}, 0},
      {"turned platform from its normal side",
       kpPi / 2.0f,
       kpDynamicBody,
       true,
       {-1.0f, 0.0f},
       -0.01f,
       {0.0f, 0.0f},
       2},
      {"a kinematic body is not held apart", 0.0f, kpKinematicBody, true, {0.0f, -1.0f}, -0.5f, {0.0f, 0.0f}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kpBodyId platform = BoxBody(kpStaticBody, {0.0f, 0.0f}, 2.0f, 0.1f, c.platformAngle, KESTU_ONEWAY_UP);
    kpBodyId other = BoxBody(kpBodyType(c.otherType), {0.0f, 0.6f}, 0.5f, 0.5f);
    kpBody_SetLinearVelocity(other, c.velocity);
    kpManifold manifold = {};
    manifold.normal = c.normal;
    manifold.pointCount = 2;
    manifold.points[0].separation = -0.001f;
    manifold.points[1].separation = c.separation;
    kpShapeId a = FirstShape(platform), b = FirstShape(other);
    if (!c.platformIsA) std::swap(a, b);
    kestu_oneway_pre_solve(a, b, &manifold, nullptr);
    EXPECT_EQ(manifold.pointCount, c.expectedPoints);
    kpDestroyBody(platform);
    kpDestroyBody(other);
  }
}

// Continuous collision acts only for a body moving against the normal; it
// is left alone for pairs the one-way rule does not cover.
TEST_F(OneWayTest, ContinuousCollisionOnlyForBodiesMovingOntoThePlatform) {
  kpBodyId platform = BoxBody(kpStaticBody, {0.0f, 0.0f}, 2.0f, 0.1f, 0.0f, KESTU_ONEWAY_UP);
  kpBodyId plain = BoxBody(kpStaticBody, {10.0f, 0.0f}, 2.0f, 0.1f);
  kpBodyId box = BoxBody(kpDynamicBody, {0.0f, 5.0f}, 0.5f, 0.5f);
  kpShapeId p = FirstShape(platform), s = FirstShape(plain), b = FirstShape(box);
  kpBody_SetLinearVelocity(box, {3.0f, -20.0f});
  EXPECT_TRUE(kestu_oneway_pre_continuous(p, b, {}, {}, nullptr));
  EXPECT_TRUE(kestu_oneway_pre_continuous(b, p, {}, {}, nullptr));
  kpBody_SetLinearVelocity(box, {3.0f, 20.0f});
  EXPECT_FALSE(kestu_oneway_pre_continuous(b, p, {}, {}, nullptr));
  EXPECT_TRUE(kestu_oneway_pre_continuous(b, s, {}, {}, nullptr));
}

TEST_F(OneWayTest, CastsPassUnlessTheyHitAgainstTheNormal) {
  kpShapeId up = FirstShape(BoxBody(kpStaticBody, {0.0f, 0.0f}, 2.0f, 0.1f, 0.0f, KESTU_ONEWAY_UP));
  kpShapeId right = FirstShape(BoxBody(kpStaticBody, {5.0f, 0.0f}, 2.0f, 0.1f, 0.0f, KESTU_ONEWAY_RIGHT));
  kpShapeId plain = FirstShape(BoxBody(kpStaticBody, {10.0f, 0.0f}, 2.0f, 0.1f));
  EXPECT_FALSE(kestu_oneway_cast_passes(up, {0.0f, -1.0f}, 0.5f));  // down onto its top
  EXPECT_TRUE(kestu_oneway_cast_passes(up, {0.0f, -1.0f}, 0.0f));   // starting inside
  EXPECT_TRUE(kestu_oneway_cast_passes(up, {0.0f, 1.0f}, 0.5f));    // up from below
  EXPECT_TRUE(kestu_oneway_cast_passes(up, {1.0f, 0.0f}, 0.5f));    // sideways
  EXPECT_FALSE(kestu_oneway_cast_passes(right, {-1.0f, 0.0f}, 0.5f));
  EXPECT_TRUE(kestu_oneway_cast_passes(right, {0.0f, -1.0f}, 0.5f));
  EXPECT_FALSE(kestu_oneway_cast_passes(plain, {0.0f, 1.0f}, 0.0f));
}

// Rays as the room casts them: one-way shapes the ray passes are ignored,
// the closest other hit counts.
struct RayQuery {
  kpVec2 translation;
  kpShapeId shape = kp_nullShapeId;
};

float ClosestSolid(kpShapeId shape, kpVec2, kpVec2, float fraction, void* context) {
  auto* query = static_cast<RayQuery*>(context);
  if (kestu_oneway_cast_passes(shape, query->translation, fraction)) return -1.0f;
  query->shape = shape;
  return fraction;
}

TEST_F(OneWayTest, RayDownHitsAnUpPlatformAndRayUpPasses) {
  kpBodyId platform = BoxBody(kpStaticBody, {0.0f, 0.0f}, 2.0f, 0.1f, 0.0f, KESTU_ONEWAY_UP);
  kpBodyId roof = BoxBody(kpStaticBody, {0.0f, 4.0f}, 2.0f, 0.1f);
  for (float direction : {-1.0f, 1.0f}) {
    RayQuery query;
    query.translation = {0.0f, 6.0f * direction};
    kpWorld_CastRay(world, {0.0f, 1.0f}, query.translation, kpDefaultQueryFilter(), ClosestSolid, &query);
    kpBodyId expected = direction < 0.0f ? platform : roof;
    ASSERT_EQ(kpShape_GetBody(query.shape).index1, expected.index1) << direction;
  }
  // From below, the ray up goes through the platform to the roof.
  RayQuery query;
  query.translation = {0.0f, 6.0f};
  kpWorld_CastRay(world, {0.0f, -1.0f}, query.translation, kpDefaultQueryFilter(), ClosestSolid, &query);
  EXPECT_EQ(kpShape_GetBody(query.shape).index1, roof.index1);
}

// In a stepping world: a box thrown up through an "up" platform passes it,
// falls back, lands and rests on top; one dropped fast onto a thin platform
// does not tunnel through.
TEST_F(OneWayTest, BodiesPassFromBelowAndLandFromAbove) {
  BoxBody(kpStaticBody, {0.0f, 3.0f}, 2.0f, 0.1f, 0.0f, KESTU_ONEWAY_UP);
  kpBodyId thrown = BoxBody(kpDynamicBody, {0.0f, 1.0f}, 0.25f, 0.25f);
  kpBody_SetLinearVelocity(thrown, {0.0f, 12.0f});
  BoxBody(kpStaticBody, {20.0f, 0.0f}, 2.0f, 0.05f, 0.0f, KESTU_ONEWAY_UP);
  kpBodyId dropped = BoxBody(kpDynamicBody, {20.0f, 30.0f}, 0.25f, 0.25f);
  kpBody_SetLinearVelocity(dropped, {0.0f, -120.0f});
  float highest = 0.0f, lowestDropped = 30.0f;
  for (int i = 0; i < 240; ++i) {
    Step();
    highest = std::max(highest, kpBody_GetPosition(thrown).y);
    lowestDropped = std::min(lowestDropped, kpBody_GetPosition(dropped).y);
  }
  EXPECT_GT(highest, 5.0f);
  EXPECT_NEAR(kpBody_GetPosition(thrown).y, 3.35f, 0.02f);
  EXPECT_NEAR(kpBody_GetLinearVelocity(thrown).y, 0.0f, 0.01f);
  EXPECT_GT(lowestDropped, 0.2f);
  EXPECT_NEAR(kpBody_GetPosition(dropped).y, 0.3f, 0.02f);
}

}  // namespace
