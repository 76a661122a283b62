// The world view of scene rooms in real pixels: every shape of a body drawn as
// itself, and the statics a room without a description has.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "client/view/world_view.h"
#include "game/kestu_game.h"
#include "tests/draw/sdl/headless.h"
#include "tests/game/room/room_fixture.h"

namespace {

using WorldViewPixelsTest = draw_test::HeadlessTest;

const kestu_rgba kSky = {18, 18, 28, 255};
const kestu_rgba kAwake = {219, 179, 77, 255};   // kAwakeFill
const kestu_rgba kWall = {77, 82, 102, 255};     // kPlainFill
const kestu_rgba kSlope = {158, 163, 189, 255};  // kPlainLine

// Without the own character the camera stays at its start, (0, 5); zoom 30 at
// 1280x720 is 24 pixels a metre, so the world point (x, y) is the pixel
// (640 + 24 x, 480 - 24 y).
struct Spot {
  const char* scene;
  int count;
  float x, y;
  kestu_rgba want;
  const char* what;
};

TEST_F(WorldViewPixelsTest, BodiesShowEveryShapeAndScenesTheirStatics) {
  const float cell = 19.0f / 18.0f;  // "tumbler" 300: an 18 by 18 grid
  const Spot spots[] = {
      {"tumbler", 300, 10.0f, 10.0f, kAwake, "the container's right wall"},
      {"tumbler", 300, 0.0f, 19.9f, kAwake, "the container's lid"},
      {"tumbler", 300, 0.5f * cell - 9.5f, 0.5f * cell + 0.5f, kAwake, "the first box inside"},
      {"tumbler", 300, cell - 9.5f, 0.5f * cell + 0.5f, kSky, "between two boxes: the container is not solid"},
      {"tumbler", 300, 0.0f, 15.0f, kSky, "the container's empty upper half"},
      {"pile", 0, -20.0f, 10.0f, kWall, "a pile wall"},
      {"pile", 0, 20.0f, 18.0f, kWall, "the other wall"},
      {"pile", 0, 5.0f, -1.0f, kWall, "the ground under the line"},
      {"pile", 0, -19.0f, 10.0f, kSky, "beside the wall"},
      {"mixed", 3, -10.0f, 12.0f - 8.0f * 20.0f / 25.0f - 0.05f, kSlope, "the left slope, 3 pixels thick"},
  };
  for (const Spot& s : spots) {
    room_fixture::Room room = room_fixture::SceneRoom(s.scene, s.count);
    ASSERT_TRUE(room);
    kestu_world_view* view = kestu_world_view_create();
    ASSERT_NE(view, nullptr);
    kestu_view_frame frame = {};
    frame.room = room.get();
    frame.own_player = 1;
    frame.zoom = 30.0f;
    frame.width = kWidth;
    frame.height = kHeight;
    frame.door = -1;
    kestu_world_view_draw(view, renderer(), &frame);
    kestu_world_view_destroy(view);
    const kestu_pixels pixels = read();
    const int px = static_cast<int>(640.0f + 24.0f * s.x), py = static_cast<int>(480.0f - 24.0f * s.y);
    const kestu_rgba got = pixels.at(px, py);
    EXPECT_EQ(got, s.want) << s.scene << ": " << s.what << " at (" << px << ", " << py << ") " << int(got.r) << ","
                           << int(got.g) << "," << int(got.b);
  }
}

}  // namespace
