/*
 * Each scene's default count is 300, except pyramid, whose 24 rows hold 1 + 2 + … + 24 = 300
 * boxes, as kestu_scene_listed reports.
 */
#include "client/startup/scene_count.h"

#include <gtest/gtest.h>

#include "game/kestu_game.h"

namespace {

TEST(SceneCount, TheDefaultIs300UnlessItDoesNotFit) {
  EXPECT_EQ(kestu_scene_default_count("pile"), 300);
  EXPECT_EQ(kestu_scene_default_count("tumbler"), 300);
  EXPECT_EQ(kestu_scene_default_count("mixed"), 300);
  EXPECT_EQ(kestu_scene_default_count("pyramid"), 24) << "24 rows are 300 boxes";
  EXPECT_EQ(kestu_scene_listed("pyramid", 24), 300);
}

}  // namespace
