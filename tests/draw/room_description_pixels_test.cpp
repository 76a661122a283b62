#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "draw/kestu_draw.h"
#include "game/kestu_game.h"
#include "tests/draw/sdl/headless.h"

namespace {

using namespace draw_test;

using RoomDescriptionPixelsTest = HeadlessTest;

bool near(kestu_rgba got, kestu_rgba want, int tolerance) {
  return std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
         std::abs(got.b - want.b) <= tolerance;
}

// One description under two cameras that put its points on whole pixels:
// the pixels at the places each camera gives show the spawn cross, a plain
// static, water blended over the clear colour and a right door's label left
// of its edge.
TEST_F(RoomDescriptionPixelsTest, DescriptionLandsWhereEachCameraPutsIt) {
  auto desc = std::make_unique<kestu_roomdesc>();
  kestu_roomdesc_init(desc.get(), "pixels");
  desc->spawn = {0.0f, 3.0f};
  kestu_static_desc& box = desc->statics[desc->static_count++];
  box.shape = KESTU_SHAPE_BOX;
  box.pos = {-6.0f, -2.0f};
  box.half = {2.0f, 0.5f};
  kestu_zone_desc& water = desc->zones[desc->zone_count++];
  water.kind = KESTU_ZONE_WATER;
  water.pos = {6.0f, -1.0f};
  water.half = {2.0f, 1.5f};
  kestu_door_desc& door = desc->doors[desc->door_count++];
  door.pos = {-8.0f, 5.0f};
  door.half = {1.5f, 2.0f};
  door.side = KESTU_DOOR_RIGHT;
  kestu_text_set(door.to, sizeof door.to, "hall");
  const char* label = "hall >";

  const kestu_rgba spawn_color = {255, 120, 255, 255};
  const kestu_rgba static_fill = {77, 82, 102, 255};
  const kestu_rgba water_over_clear = {26, 46, 88, 255};
  const kestu_rgba label_color = {102, 230, 140, 255};

  for (const kestu_camera camera : {kestu_camera{40, 40, 640, 360}, kestu_camera{20, 20, 400, 500}}) {
    SCOPED_TRACE(camera.scale_x);
    clear({18.0f / 255.0f, 18.0f / 255.0f, 28.0f / 255.0f, 1.0f});
    renderer()->set_blend(kestu_blend::blend);
    kestu_draw_desc(renderer(), &camera, desc.get(), false, -1);
    kestu_draw_spawn(renderer(), &camera, desc.get());
    const kestu_pixels pixels = read();

    auto pixel = [&](float x, float y) {
      const kpVec2 p = kestu_camera_point(&camera, x, y);
      return pixels.at(static_cast<int>(p.x), static_cast<int>(p.y));
    };
    EXPECT_EQ(pixel(0.0f, 3.0f), spawn_color);
    const kpVec2 spawn = kestu_camera_point(&camera, 0.0f, 3.0f);
    EXPECT_EQ(pixels.at(static_cast<int>(spawn.x) + 5, static_cast<int>(spawn.y)), spawn_color);
    EXPECT_EQ(pixels.at(static_cast<int>(spawn.x), static_cast<int>(spawn.y) - 5), spawn_color);
    EXPECT_EQ(pixel(-6.0f, -2.0f), static_fill);
    EXPECT_TRUE(near(pixel(6.0f, -1.0f), water_over_clear, 1));

    // The label ends 4 pixels left of the edge and starts 8 pixels a byte
    // before that, 4 pixels below the door's top: every pixel of that box is
    // label-coloured exactly where its glyph is lit, and none just left of it.
    const kpVec2 top_edge = kestu_camera_point(&camera, door.pos.x + door.half.x, door.pos.y + door.half.y);
    const int length = static_cast<int>(std::strlen(label));
    const int left = static_cast<int>(top_edge.x) - KESTU_FONT_SIZE * length - 4;
    const int top = static_cast<int>(top_edge.y) + 4;
    for (int n = 0; n < length; ++n) {
      const uint8_t* glyph = kestu_font_glyph(static_cast<unsigned char>(label[n]));
      for (int row = 0; row < KESTU_FONT_SIZE; ++row) {
        for (int column = 0; column < KESTU_FONT_SIZE; ++column) {
          const bool lit = glyph[row] & (0x80u >> column);
          const kestu_rgba got = pixels.at(left + KESTU_FONT_SIZE * n + column, top + row);
          ASSERT_EQ(got == label_color, lit) << label[n] << " at " << column << ", " << row;
        }
      }
    }
    for (int x = left - KESTU_FONT_SIZE; x < left; ++x) {
      for (int y = top; y < top + KESTU_FONT_SIZE; ++y) ASSERT_FALSE(pixels.at(x, y) == label_color) << x << ", " << y;
    }
  }
}

}  // namespace
