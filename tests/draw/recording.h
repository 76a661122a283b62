// Helpers for tests on the recording backend: the calls of one kind and
// point comparisons with a small pixel tolerance (drawing maths comes from
// the C++ library, so exact float equality would pin its last bits).
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "draw/sdl/recording_renderer.h"

namespace draw_test {

inline std::vector<kestu_render_call> calls_of(const kestu_recording_renderer& r, kestu_render_op op) {
  std::vector<kestu_render_call> out;
  for (const kestu_render_call& call : r.calls) {
    if (call.op == op) out.push_back(call);
  }
  return out;
}

inline bool sets_blend(const kestu_recording_renderer& r) { return !calls_of(r, kestu_render_op::set_blend).empty(); }

constexpr float kPixelTolerance = 1e-3f;

inline void expect_points(const std::vector<kpVec2>& got, const std::vector<kpVec2>& want,
                          float tolerance = kPixelTolerance) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, tolerance) << "point " << i;
    EXPECT_NEAR(got[i].y, want[i].y, tolerance) << "point " << i;
  }
}

inline void expect_rgba(kestu_rgba got, kestu_rgba want) {
  EXPECT_EQ(got.r, want.r);
  EXPECT_EQ(got.g, want.g);
  EXPECT_EQ(got.b, want.b);
  EXPECT_EQ(got.a, want.a);
}

// The same calls in the same order, with the same state, as a reference
// drawing made of the shape calls the code under test should have used.
inline void expect_same_calls(const std::vector<kestu_render_call>& got, const std::vector<kestu_render_call>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].op, want[i].op);
    EXPECT_EQ(got[i].color, want[i].color);
    EXPECT_EQ(got[i].blend, want[i].blend);
    EXPECT_EQ(got[i].vertex_colors, want[i].vertex_colors);
    EXPECT_EQ(got[i].indices, want[i].indices);
    EXPECT_EQ(got[i].text, want[i].text);
    expect_points(got[i].points, want[i].points);
  }
}

// The camera of the examples: 40 pixels a metre, world origin mid-screen at 1280x720.
constexpr kestu_camera kCamera40 = {40.0f, 40.0f, 640.0f, 360.0f};

}  // namespace draw_test
