#include <gtest/gtest.h>

#include "draw/kestu_draw.h"
#include "tests/draw/recording.h"

namespace {

using namespace draw_test;

TEST(ImpactTest, BurstFadesOverTwentyFourTicksAndFlashesOnlyWhenNew) {
  struct Row {
    int ticks_old;
    bool hit;
    bool drawn;
    bool flash;
    kestu_rgba ring;
  };
  const Row rows[] = {
      {5, true, true, true, {255, 56, 46, 202}},
      {6, true, true, false, {255, 56, 46, 191}},  // age exactly 0.25
      {7, false, true, false, {255, 242, 191, 181}},
      {0, false, true, true, {255, 242, 191, 255}},
      {24, true, false, false, {}},
      {-1, true, false, false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ticks_old);
    kestu_recording_renderer r;
    const float age = static_cast<float>(row.ticks_old) / static_cast<float>(KESTU_IMPACT_TICKS);
    kestu_draw_impact(&r, &kCamera40, 1.0f, 2.0f, age, row.hit);
    if (!row.drawn) {
      EXPECT_TRUE(r.calls.empty());
      continue;
    }
    EXPECT_EQ(r.calls[0].op, kestu_render_op::set_blend);
    const std::vector<kestu_render_call> rings = calls_of(r, kestu_render_op::lines);
    ASSERT_EQ(rings.size(), 1u);
    ASSERT_EQ(rings[0].points.size(), 21u);
    expect_rgba(rings[0].color, row.ring);
    // Radius ((0.75 hit, else 0.5) x (1 - (1 - t)^2) + 0.12) x 40 px around (680, 280).
    const float t = age;
    const float radius = ((row.hit ? 0.75f : 0.5f) * (1.0f - (1.0f - t) * (1.0f - t)) + 0.12f) * 40.0f;
    expect_points({rings[0].points[0]}, {{680 + radius, 280}});
    EXPECT_EQ(calls_of(r, kestu_render_op::line).size(), 8u);
    const std::vector<kestu_render_call> flashes = calls_of(r, kestu_render_op::geometry);
    ASSERT_EQ(flashes.size(), row.flash ? 1u : 0u);
    if (row.flash) {
      EXPECT_EQ(flashes[0].points.size(), 12u);
      expect_points({flashes[0].points[0]}, {{680 + 4.8f, 280}});
      EXPECT_EQ(flashes[0].vertex_colors[0].a, kestu_color_bytes({0, 0, 0, 1.0f - 4.0f * t}).a);
    }
  }
}

}  // namespace
