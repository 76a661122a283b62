// Tests of the aim's drawing: the ring and the cross-hair.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "draw/kestu_draw.h"
#include "tests/draw/recording.h"

namespace {

using namespace draw_test;

constexpr float kDegree = std::numbers::pi_v<float> / 180.0f;

TEST(AimDrawTest, ZeroStickDrawsNothingElseBlendedRingAndCrossHair) {
  kestu_recording_renderer idle;
  kestu_draw_aim(&idle, &kCamera40, 0.0f, 0.0f, 0, 0);
  EXPECT_TRUE(idle.calls.empty());

  kestu_recording_renderer r;
  kestu_draw_aim(&r, &kCamera40, 0.0f, 0.0f, 0, 127);
  ASSERT_FALSE(r.calls.empty());
  EXPECT_EQ(r.calls[0].op, kestu_render_op::set_blend);
  for (const kestu_render_call& call : r.draws()) EXPECT_EQ(call.blend, kestu_blend::blend);

  const std::vector<kestu_render_call> lines = calls_of(r, kestu_render_op::line);
  ASSERT_EQ(lines.size(), 24u + 4u);
  // The first dash runs from 0 to 7.5 degrees on the 2 m ring.
  expect_points(lines[0].points,
                {{720, 360}, {640 + 80 * std::cos(7.5f * kDegree), 360 - 80 * std::sin(7.5f * kDegree)}});
  expect_rgba(lines[0].color, {255, 237, 140, 56});
  // The cross-hair 2 m up: arms from r = 11.2 px to u = 3.6 px off its centre (640, 280).
  expect_points(lines[24].points, {{628.8f, 280}, {636.4f, 280}});
  expect_points(lines[27].points, {{640, 291.2f}, {640, 283.6f}});
  expect_rgba(lines[24].color, {255, 237, 140, 255});
  const std::vector<kestu_render_call> rings = calls_of(r, kestu_render_op::lines);
  ASSERT_EQ(rings.size(), 1u);
  ASSERT_EQ(rings[0].points.size(), 25u);
  expect_points({rings[0].points[0]}, {{640 + 0.7f * 11.2f, 280}});
}

}  // namespace
