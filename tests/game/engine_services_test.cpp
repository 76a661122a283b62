// What the game takes from the engine's defaults: rooms, scenes and
// mechanisms change only a few fields of each definition and rely on the rest.
#include <gtest/gtest.h>

#include "game/kestu_game.h"

namespace {

// Checks the default definitions field by field, so a change in the engine's defaults fails here
// before it changes the rooms, scenes and mechanisms that set only a few fields and keep the rest.
TEST(EngineServicesTest, DefinitionsStartFromTheValuesTheGameRelyOn) {
  kpWorldDef world = kpDefaultWorldDef();
  EXPECT_EQ(world.gravity.x, 0.0f);
  EXPECT_EQ(world.gravity.y, -10.0f);

  kpBodyDef body = kpDefaultBodyDef();
  EXPECT_EQ(body.type, kpStaticBody);
  EXPECT_TRUE(body.isAwake && body.isEnabled && body.enableSleep);
  EXPECT_FALSE(body.isBullet);
  EXPECT_EQ(body.position.x, 0.0f);
  EXPECT_EQ(body.position.y, 0.0f);
  // c = 1 and s = 0 is the rotation by angle 0, so a body that sets no rotation stands upright.
  EXPECT_EQ(body.rotation.c, 1.0f);
  EXPECT_EQ(body.rotation.s, 0.0f);
  EXPECT_EQ(body.linearVelocity.x, 0.0f);
  EXPECT_EQ(body.angularVelocity, 0.0f);
  EXPECT_EQ(body.linearDamping, 0.0f);
  EXPECT_EQ(body.angularDamping, 0.0f);
  EXPECT_EQ(body.gravityScale, 1.0f);
  EXPECT_FALSE(body.motionLocks.angularZ);

  kpShapeDef shape = kpDefaultShapeDef();
  EXPECT_EQ(shape.density, 1.0f);
  EXPECT_EQ(shape.material.friction, 0.6f);
  EXPECT_EQ(shape.material.restitution, 0.0f);
  EXPECT_EQ(shape.material.tangentSpeed, 0.0f);
  // Category bit 1 with every mask bit set means a shape or query that keeps these values meets
  // every category.
  EXPECT_EQ(shape.filter.categoryBits, 1u);
  EXPECT_EQ(shape.filter.maskBits, ~uint64_t(0));
  EXPECT_FALSE(shape.enableContactEvents);
  EXPECT_FALSE(shape.enablePreSolveEvents);

  kpQueryFilter query = kpDefaultQueryFilter();
  EXPECT_EQ(query.categoryBits, 1u);
  EXPECT_EQ(query.maskBits, ~uint64_t(0));
}

// Rotations come from the engine's fixed approximation, the same on every peer.
TEST(EngineServicesTest, RotationsComeFromTheEnginesCosineAndSine) {
  for (float angle : {0.0f, 0.6f, -1.5f, 3.14159f}) {
    kpCosSin cs = kpComputeCosSin(angle);
    kpRot q = kpMakeRot(angle);
    // EXPECT_EQ, not EXPECT_NEAR: kpMakeRot must give exactly the values of kpComputeCosSin, so
    // both routes agree bit for bit on every peer.
    EXPECT_EQ(q.c, cs.cosine);
    EXPECT_EQ(q.s, cs.sine);
    // The tolerance of 1e-6 lets the approximation stray only slightly from a unit vector, even at
    // 3.14159 near pi.
    EXPECT_NEAR(q.c * q.c + q.s * q.s, 1.0f, 1e-6f);
  }
}

TEST(EngineServicesTest, HullsNeedThreeToEightPoints) {
  const kpVec2 points[9] = {{1, 0},         {0.7f, 0.7f}, {0, 1},        {-0.7f, 0.7f}, {-1, 0},
                            {-0.7f, -0.7f}, {0, -1},      {0.7f, -0.7f}, {0.9f, 0.2f}};
  // Two points give no hull: count 0.
  EXPECT_EQ(kpComputeHull(points, 2).count, 0);
  EXPECT_EQ(kpComputeHull(points, 3).count, 3);
  EXPECT_EQ(kpComputeHull(points, 8).count, 8);
  // The ninth point, (0.9, 0.2), lies inside the octagon of the first eight, since the edge from
  // (1, 0) to (0.7, 0.7) is at x ≈ 0.914 for y = 0.2. The hull of all nine would still have eight
  // corners, so the count of 0 comes from the nine inputs alone.
  EXPECT_EQ(kpComputeHull(points, 9).count, 0);
}

}  // namespace
