#include <gtest/gtest.h>

#include "draw/kestu_draw.h"
#include "tests/draw/recording.h"

namespace {

using namespace draw_test;

TEST(RopeSegmentTest, LengthRunsAlongTheLocalYAxis) {
  struct Row {
    float cosine, sine;
    std::vector<kpVec2> corners;
  };
  // Half width 0.1 m (4 px), half length 0.25 m (10 px) at (1, 2) = (680, 280).
  const Row rows[] = {
      {1.0f, 0.0f, {{684, 270}, {676, 270}, {676, 290}, {684, 290}}},
      {0.0f, 1.0f, {{670, 276}, {670, 284}, {690, 284}, {690, 276}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sine);
    kestu_recording_renderer r;
    kestu_draw_rope_segment(&r, &kCamera40, 1.0f, 2.0f, 0.1f, 0.25f, row.cosine, row.sine);
    const std::vector<kestu_render_call> draws = r.draws();
    ASSERT_EQ(draws.size(), 2u);
    ASSERT_EQ(draws[0].op, kestu_render_op::geometry);
    expect_points(draws[0].points, row.corners);
    expect_rgba(draws[0].vertex_colors[0], {140, 102, 56, 255});
    ASSERT_EQ(draws[1].op, kestu_render_op::lines);
    expect_rgba(draws[1].color, {204, 158, 97, 255});
    EXPECT_FALSE(sets_blend(r));
  }
}

}  // namespace
