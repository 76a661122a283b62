#include "client/startup/scene_count.h"

#include <gtest/gtest.h>

#include "game/kestu_game.h"

namespace {

// The counting must agree with what the scenes really list, right at the
// limit, or the refusal would let an undrawn body through or refuse a fit.
TEST(SceneCount, LargestCountsAreTheScenesOwnLimits) {
  struct Case {
    const char* scene;
    int32_t largest;
  };
  for (const Case c : {Case{"pyramid", 61}, Case{"pile", 1920}, Case{"tumbler", 1919}, Case{"mixed", 1870}}) {
    EXPECT_EQ(kestu_scene_largest_count(c.scene), c.largest) << c.scene;
    for (const int32_t count : {c.largest, c.largest + 1}) {
      kestu_scene scene{};
      ASSERT_TRUE(kestu_scene_build(&scene, c.scene, count, 1, 1)) << c.scene;
      EXPECT_EQ(kestu_scene_listed(c.scene, count), scene.count) << c.scene << " " << count;
      EXPECT_EQ(scene.count <= KESTU_ROOM_SCENE_ENTITIES, count == c.largest) << c.scene << " " << count;
      kestu_scene_destroy(&scene);
    }
  }
  EXPECT_EQ(kestu_scene_listed("nope", 3), -1);
  EXPECT_EQ(kestu_scene_largest_count("nope"), -1);
}

TEST(SceneCount, TheDefaultIs300UnlessItDoesNotFit) {
  EXPECT_EQ(kestu_scene_default_count("pile"), 300);
  EXPECT_EQ(kestu_scene_default_count("tumbler"), 300);
  EXPECT_EQ(kestu_scene_default_count("mixed"), 300);
  EXPECT_EQ(kestu_scene_default_count("pyramid"), 24) << "24 rows are 300 boxes";
  EXPECT_EQ(kestu_scene_listed("pyramid", 24), 300);
}

}  // namespace
