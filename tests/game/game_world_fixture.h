// A physics world with the room's settings (gravity (0, -10), one-way
// callbacks installed) and small body builders, shared by the tests of
// zones, one-way platforms and mechanisms. Everything goes through
// physics/kp.h, as the game's own code does.
#pragma once

#include <gtest/gtest.h>

#include "game/kestu_game.h"

namespace game_world_fixture {

class GameWorldTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeWorld(1); }
  void TearDown() override {
    if (kpWorld_IsValid(world)) kpDestroyWorld(world);
  }
  void MakeWorld(int workers, kpVec2 gravity = {0.0f, -10.0f}) {
    if (kpWorld_IsValid(world)) kpDestroyWorld(world);
    kpWorldDef def = kpDefaultWorldDef();
    def.gravity = gravity;
    def.workerCount = workers;
    world = kpCreateWorld(&def);
    ASSERT_TRUE(kpWorld_IsValid(world));
    kestu_oneway_install(world);
  }

  kpBodyId Body(kpBodyType type, kpVec2 position, float angle = 0.0f) {
    kpBodyDef def = kpDefaultBodyDef();
    def.type = type;
    def.position = position;
    def.rotation = kpMakeRot(angle);
    return kpCreateBody(world, &def);
  }
  // A body with one box shape.
  kpBodyId BoxBody(kpBodyType type, kpVec2 position, float hx, float hy, float angle = 0.0f, int oneWay = 0,
                   float density = 1.0f) {
    kpBodyId body = Body(type, position, angle);
    kpShapeDef def = kpDefaultShapeDef();
    def.density = density;
    kestu_oneway_mark(&def, oneWay);
    kpPolygon box = kpMakeBox(hx, hy);
    kpCreatePolygonShape(body, &def, &box);
    return body;
  }
  kpShapeId FirstShape(kpBodyId body) {
    kpShapeId shape = kp_nullShapeId;
    kpBody_GetShapes(body, &shape, 1);
    return shape;
  }
  void Step(int count = 1) {
    for (int i = 0; i < count; ++i) kpWorld_Step(world, 1.0f / 60.0f, 4);
  }

  kpWorldId world = kp_nullWorldId;
};

}  // namespace game_world_fixture
