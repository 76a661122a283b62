// Tests of the built-in scenes: each scene's layout, seeds, failures and a rebuild from the image.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "game/kestu_game.h"

namespace {

struct Scene {
  kestu_scene scene = {};
  bool built = false;
  Scene(const char* name, int count, uint64_t seed = 0, int workers = 1) {
    built = kestu_scene_build(&scene, name, count, seed, workers);
  }
  ~Scene() { kestu_scene_destroy(&scene); }
  kpBodyId Body(int i) const { return scene.bodies[i]; }
};

int ShapeCount(kpBodyId body) { return kpBody_GetShapeCount(body); }

kpShapeId FirstShape(kpBodyId body) {
  kpShapeId shape = kp_nullShapeId;
  kpBody_GetShapes(body, &shape, 1);
  return shape;
}

TEST(SceneTest, PyramidRowsStandOnTheGround) {
  Scene s("pyramid", 3);
  ASSERT_TRUE(s.built);
  ASSERT_EQ(s.scene.count, 6);
  kpVec2 top = kpBody_GetPosition(s.Body(5));
  EXPECT_EQ(top.x, 0.0f);
  EXPECT_EQ(top.y, 2.5f);
  kpVec2 bottomLeft = kpBody_GetPosition(s.Body(0));
  EXPECT_EQ(bottomLeft.x, -1.0f);
  EXPECT_EQ(bottomLeft.y, 0.5f);
}

// The generator draws only the lower half of each range, so every x lies in
// [-15, 0]; the same seed gives the same bodies, another seed others.
TEST(SceneTest, PileFollowsItsSeed) {
  Scene a("pile", 200, 7), b("pile", 200, 7), c("pile", 200, 8);
  ASSERT_TRUE(a.built && b.built && c.built);
  ASSERT_EQ(a.scene.count, 200);
  for (int i = 0; i < a.scene.count; ++i) {
    float x = kpBody_GetPosition(a.Body(i)).x;
    EXPECT_TRUE(x >= -15.0f && x <= 0.0f) << i << ": " << x;
  }
  // The boxes rise with (40 / n) k 1.5 + 5 in float arithmetic.
  EXPECT_EQ(kpBody_GetPosition(a.Body(199)).y, ((40.0f / 200.0f) * 199.0f) * 1.5f + 5.0f);
  EXPECT_EQ(kestu_scene_body_hash(&a.scene), kestu_scene_body_hash(&b.scene));
  EXPECT_NE(kestu_scene_body_hash(&a.scene), kestu_scene_body_hash(&c.scene));
}

TEST(SceneTest, MixedListsCirclesBoxesPentagonsAndChains) {
  struct Case {
    int count;
    int circles, polygons4, pentagons;
  };
  // Chains add 50 boxes of four vertices.
  const Case cases[] = {{2, 0, 50, 2}, {3, 1, 51, 1}, {300, 100, 150, 100}, {0, 0, 50, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    Scene s("mixed", c.count, 3);
    ASSERT_TRUE(s.built);
    int circles = 0, boxes = 0, pentagons = 0;
    for (int i = 0; i < s.scene.count; ++i) {
      kpShapeId shape = FirstShape(s.Body(i));
      if (kpShape_GetType(shape) == kpCircleShape) {
        ++circles;
      } else if (kpShape_GetPolygon(shape).count == 4) {
        ++boxes;
      } else if (kpShape_GetPolygon(shape).count == 5) {
        ++pentagons;
      }
    }
    EXPECT_EQ(s.scene.count, c.circles + c.polygons4 + c.pentagons);
    EXPECT_EQ(circles, c.circles);
    EXPECT_EQ(boxes, c.polygons4);
    EXPECT_EQ(pentagons, c.pentagons);
  }
}

TEST(SceneTest, TumblerFillsASquareGridInsideItsTurningContainer) {
  Scene s("tumbler", 10);
  ASSERT_TRUE(s.built);
  ASSERT_EQ(s.scene.count, 11);
  kpBodyId container = s.Body(0);
  EXPECT_EQ(ShapeCount(container), 4);
  EXPECT_FALSE(kpBody_IsSleepingEnabled(container));
  kpJointId motor;
  ASSERT_EQ(kpBody_GetJoints(container, &motor, 1), 1);
  EXPECT_EQ(kpRevoluteJoint_GetTargetMotorSpeed(motor), 0.15707963f);
  EXPECT_EQ(kpRevoluteJoint_GetMaxMotorTorque(motor), 100000000.0f);
  // A 4 by 4 grid of cell 4.75 and half size 0.125: box 0 in the first cell,
  // box 9 in row 2, column 1.
  kpPolygon box = kpShape_GetPolygon(FirstShape(s.Body(1)));
  EXPECT_EQ(box.vertices[2].x, 0.125f);
  EXPECT_EQ(box.vertices[2].y, 0.125f);
  kpVec2 first = kpBody_GetPosition(s.Body(1));
  EXPECT_EQ(first.x, 0.5f * 4.75f - 9.5f);
  EXPECT_EQ(first.y, 0.5f * 4.75f + 0.5f);
  kpVec2 ninth = kpBody_GetPosition(s.Body(10));
  EXPECT_EQ(ninth.x, 1.5f * 4.75f - 9.5f);
  EXPECT_EQ(ninth.y, 2.5f * 4.75f + 0.5f);

  Scene single("tumbler", 1);
  ASSERT_EQ(single.scene.count, 2);
  EXPECT_EQ(kpBody_GetPosition(single.Body(1)).x, 0.0f);  // one cell of 19
  EXPECT_EQ(kpBody_GetPosition(single.Body(1)).y, 10.0f);
}

// An unknown name fails after its world exists; the caller's destroy frees it.
// The table of largest counts must agree with what the scenes really list,
// right at the room's entity limit, or the client and the test server would
// let an undrawn body through or refuse a fit.
TEST(SceneTest, TheLargestCountsAreTheRoomsEntityLimit) {
  ASSERT_EQ(std::size(KESTU_SCENE_SIZES), 4u);
  for (const kestu_scene_size& size : KESTU_SCENE_SIZES) {
    EXPECT_EQ(kestu_scene_largest_count(size.name), size.largest) << size.name;
    for (const int32_t count : {size.largest, size.largest + 1}) {
      Scene s(size.name, count, 1);
      ASSERT_TRUE(s.built) << size.name;
      EXPECT_EQ(kestu_scene_listed(size.name, count), s.scene.count) << size.name << " " << count;
      EXPECT_EQ(s.scene.count <= KESTU_ROOM_SCENE_ENTITIES, count == size.largest) << size.name << " " << count;
    }
  }
  EXPECT_EQ(kestu_scene_listed("nope", 3), -1);
  EXPECT_EQ(kestu_scene_largest_count("nope"), -1);
}

TEST(SceneTest, UnknownNamesFailWithTheWorldLeftToDestroy) {
  for (const char* name : {"pyramids", "", "Pile"}) {
    kestu_scene scene;
    EXPECT_FALSE(kestu_scene_build(&scene, name, 10, 0, 1)) << name;
    EXPECT_TRUE(kpWorld_IsValid(scene.world));
    kestu_scene_destroy(&scene);
    EXPECT_FALSE(kpWorld_IsValid(scene.world));
    EXPECT_EQ(scene.bodies, nullptr);
  }
}

// With all 128 world slots taken the engine hands out the null world, which
// no accessor may touch: the build fails and destroying is still safe.
TEST(SceneTest, NoFreeWorldSlotFailsTheBuild) {
  std::vector<kpWorldId> worlds;
  kpWorldDef def = kpDefaultWorldDef();
  for (;;) {
    kpWorldId world = kpCreateWorld(&def);
    if (!kpWorld_IsValid(world)) break;
    worlds.push_back(world);
  }
  EXPECT_LE(worlds.size(), 128u);
  kestu_scene scene;
  EXPECT_FALSE(kestu_scene_build(&scene, "pyramid", 3, 0, 1));
  EXPECT_EQ(scene.count, 0);
  kestu_scene_destroy(&scene);
  for (kpWorldId world : worlds) kpDestroyWorld(world);
}

// The body hash in a world rebuilt from the scene's image equals the scene's,
// before and after stepping both.
TEST(SceneTest, BodyHashCarriesOverToAWorldRebuiltFromTheImage) {
  Scene s("mixed", 60, 11);
  ASSERT_TRUE(s.built);
  for (int i = 0; i < 90; ++i) kestu_scene_step(&s.scene);
  std::vector<uint8_t> image(size_t(kpWorld_GetSnapshot(s.scene.world, nullptr, 0)));
  ASSERT_EQ(kpWorld_GetSnapshot(s.scene.world, image.data(), int(image.size())), int(image.size()));
  kpWorldId copy = kpCreateWorldFromSnapshot(image.data(), int(image.size()), 1);
  ASSERT_TRUE(kpWorld_IsValid(copy));
  EXPECT_EQ(kestu_scene_body_hash_in(&s.scene, copy), kestu_scene_body_hash(&s.scene));
  for (int i = 0; i < 60; ++i) {
    kestu_scene_step(&s.scene);
    kpWorld_Step(copy, 1.0f / 60.0f, 4);
  }
  EXPECT_EQ(kestu_scene_body_hash_in(&s.scene, copy), kestu_scene_body_hash(&s.scene));
  EXPECT_NE(kestu_scene_body_hash_in(&s.scene, copy), kestu_hash_init());
  kpDestroyWorld(copy);
}

}  // namespace
