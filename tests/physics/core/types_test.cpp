// Tests of the default definitions: what a world built from them does, and the
// lengths they take from the length scale at the call.
#include <gtest/gtest.h>

#include <bit>
#include <type_traits>

#include "physics/kp.h"

namespace {

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

class Defaults : public ::testing::Test {
 protected:
  void TearDown() override { kpSetLengthUnitsPerMeter(1.0f); }
};

TEST_F(Defaults, LengthsAndSpeedsScaleWithTheUnitsReadAtTheCall) {
  struct Case {
    float lengthUnits;
    float threshold, contactSpeed, maxSpeed;
    uint32_t sleepBits;
  } cases[] = {
      {1.0f, 1.0f, 3.0f, 400.0f, 0x3D4CCCCD},
      {2.0f, 2.0f, 6.0f, 800.0f, 0x3DCCCCCD},
  };
  for (const Case& c : cases) {
    kpSetLengthUnitsPerMeter(c.lengthUnits);
    kpWorldDef world = kpDefaultWorldDef();
    kpBodyDef body = kpDefaultBodyDef();
    EXPECT_EQ(world.restitutionThreshold, c.threshold);
    EXPECT_EQ(world.hitEventThreshold, c.threshold);
    EXPECT_EQ(world.contactSpeed, c.contactSpeed);
    EXPECT_EQ(world.maximumLinearSpeed, c.maxSpeed);
    EXPECT_EQ(Bits(body.sleepThreshold), c.sleepBits) << c.lengthUnits;
    // Unscaled fields stay as they are.
    EXPECT_EQ(world.gravity.y, -10.0f);
    EXPECT_EQ(world.contactHertz, 30.0f);
    EXPECT_EQ(body.safetyFactor, 0.5f);
  }
}

// The default chain material is one record for every definition, and a
// definition can only point at it, never write through it.
TEST_F(Defaults, ChainDefinitionsShareOneReadOnlyMaterial) {
  kpChainDef a = kpDefaultChainDef();
  kpChainDef b = kpDefaultChainDef();
  EXPECT_EQ(a.materials, b.materials);
  static_assert(std::is_same_v<decltype(a.materials), const kpSurfaceMaterial*>);
}

// Definitions left as they come make a static ground at the origin that a
// dynamic ball collides with and comes to rest on, with no contact events
// asked for; the default debug draw's empty callbacks take every drawing.
TEST_F(Defaults, ABallRestsQuietlyOnADefaultGround) {
  kpWorldDef worldDef = kpDefaultWorldDef();
  kpWorldId world = kpCreateWorld(&worldDef);
  kpBodyDef bodyDef = kpDefaultBodyDef();
  kpShapeDef shapeDef = kpDefaultShapeDef();
  kpBodyId ground = kpCreateBody(world, &bodyDef);
  kpPolygon box = kpMakeBox(5.0f, 0.5f);
  kpCreatePolygonShape(ground, &shapeDef, &box);
  bodyDef.type = kpDynamicBody;
  bodyDef.position = {0.0f, 3.0f};
  kpBodyId ball = kpCreateBody(world, &bodyDef);
  kpCircle circle = {{0.0f, 0.0f}, 0.5f};
  kpCreateCircleShape(ball, &shapeDef, &circle);
  int begins = 0;
  for (int i = 0; i < 120; ++i) {
    kpWorld_Step(world, 1.0f / 60.0f, 4);
    begins += kpWorld_GetContactEvents(world).beginCount;
  }
  EXPECT_EQ(kpBody_GetType(ground), kpStaticBody);
  EXPECT_EQ(kpBody_GetPosition(ground).x, 0.0f);
  EXPECT_EQ(kpBody_GetPosition(ground).y, 0.0f);
  EXPECT_NEAR(kpBody_GetPosition(ball).y, 1.0f, 0.02f) << "resting on the box's top";
  EXPECT_NEAR(kpBody_GetLinearVelocity(ball).y, 0.0f, 0.01f);
  EXPECT_EQ(kpBody_GetContactCapacity(ball), 1);
  EXPECT_EQ(begins, 0);

  kpDebugDraw draw = kpDefaultDebugDraw();
  draw.drawContacts = draw.drawJoints = draw.drawJointExtras = draw.drawBounds = draw.drawMass = true;
  draw.drawBodyNames = draw.drawGraphColors = draw.drawContactNormals = draw.drawContactForces = true;
  draw.drawFrictionForces = draw.drawIslands = draw.drawChainNormals = draw.drawContactFeatures = true;
  kpWorld_Draw(world, &draw);
  kpDestroyWorld(world);
}

}  // namespace
