/*
 * Steps small worlds and checks the results through the world's own body records rather than the
 * public getters. The free-fall test compares exact float bit patterns after one second of 1/60
 * steps with 4 substeps, so any change in rounding or in integration order fails it. The resting
 * test allows a tolerance and also checks sleep.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "physics/kp.h"
#include "physics/world.h"

namespace {

// Copies the float's four bytes into an integer, so exact bit patterns can be compared.
uint32_t Bits(float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  return u;
}

// The id's index1 is one more than the body's slot in world->bodies, hence the minus one.
kpBodySim* Sim(kpWorldId worldId, kpBodyId bodyId) {
  kpWorld* world = kpGetWorldFromId(worldId);
  return kpGetBodySim(world, world->bodies.data + (bodyId.index1 - 1));
}

kpBodyState* State(kpWorldId worldId, kpBodyId bodyId) {
  kpWorld* world = kpGetWorldFromId(worldId);
  return kpGetBodyState(world, world->bodies.data + (bodyId.index1 - 1));
}

TEST(WorldStep, FreeFallMatchesTheIntegrators) {
  kpWorldDef worldDef = kpDefaultWorldDef();
  kpWorldId worldId = kpCreateWorld(&worldDef);
  kpBodyDef bodyDef = kpDefaultBodyDef();
  bodyDef.type = kpDynamicBody;
  bodyDef.position = {0.0f, 10.0f};
  kpBodyId body = kpCreateBody(worldId, &bodyDef);
  kpShapeDef shapeDef = kpDefaultShapeDef();
  kpCircle circle = {{0.0f, 0.0f}, 0.5f};
  kpCreateCircleShape(body, &shapeDef, &circle);
  for (int i = 0; i < 60; ++i) kpWorld_Step(worldId, 1.0f / 60.0f, 4);
  EXPECT_EQ(Bits(Sim(worldId, body)->center.y), 0x409F555Au);
  EXPECT_EQ(Bits(State(worldId, body)->linearVelocity.y), 0xC1200003u);
  kpDestroyWorld(worldId);
}

TEST(WorldStep, BoxRestsOnGround) {
  kpWorldDef worldDef = kpDefaultWorldDef();
  kpWorldId worldId = kpCreateWorld(&worldDef);
  kpBodyDef groundDef = kpDefaultBodyDef();
  kpBodyId ground = kpCreateBody(worldId, &groundDef);
  kpShapeDef shapeDef = kpDefaultShapeDef();
  kpPolygon groundBox = kpMakeBox(20.0f, 1.0f);
  kpCreatePolygonShape(ground, &shapeDef, &groundBox);

  kpBodyDef bodyDef = kpDefaultBodyDef();
  bodyDef.type = kpDynamicBody;
  bodyDef.position = {0.0f, 3.0f};
  kpBodyId body = kpCreateBody(worldId, &bodyDef);
  kpPolygon box = kpMakeBox(0.5f, 0.5f);
  kpCreatePolygonShape(body, &shapeDef, &box);
  // Four simulated seconds: the box drops from 3 to rest at 1.5, which is the ground's top at 1
  // plus the box's half height of 0.5.
  for (int i = 0; i < 240; ++i) kpWorld_Step(worldId, 1.0f / 60.0f, 4);
  // Resting within the linear slop of the ground's top, and asleep.
  EXPECT_NEAR(Sim(worldId, body)->center.y, 1.5f, 0.005f);
  EXPECT_FALSE(kpBody_IsAwake(body));
  kpDestroyWorld(worldId);
}

}  // namespace
