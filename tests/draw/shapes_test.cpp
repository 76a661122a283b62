/*
 * Checks the draw module's shape functions by drawing into a kestu_recording_renderer and
 * comparing the recorded calls with expected screen points, indices and byte colours. Each test
 * walks a table of rows and builds a fresh recorder for each row, so calls never carry over from
 * one row to the next. The expected numbers show the layout under kCamera40. The world origin
 * lands at pixel (640, 360) and one metre is 40 px. World y grows upward, so screen y shrinks as
 * it does.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "draw/kestu_draw.h"
#include "tests/draw/recording.h"

namespace {

using namespace draw_test;

// Each channel is scaled by 255 and rounded half away from zero, so 0.3 x 255 = 76.5 gives 77 and
// 0.5 x 255 = 127.5 gives 128. The last row shows out-of-range input held in range: -0.5 and NaN
// give 0, while 2.0 and infinity give 255.
TEST(ColorBytesTest, ProductIsRoundedHalfAwayFromZeroAndHeldInRange) {
  struct Row {
    kestu_color color;
    kestu_rgba bytes;
  };
  const Row rows[] = {
      {{0.3f, 0.32f, 0.4f, 1.0f}, {77, 82, 102, 255}},   {{0.62f, 0.64f, 0.74f, 1.0f}, {158, 163, 189, 255}},
      {{1.0f, 0.47f, 1.0f, 1.0f}, {255, 120, 255, 255}}, {kWaterFill, {38, 89, 179, 102}},
      {{0.5f, 0.25f, 0.25f, 1.0f}, {128, 64, 64, 255}},  {{-0.5f, 2.0f, NAN, INFINITY}, {0, 255, 0, 255}},
  };
  for (const Row& row : rows) expect_rgba(kestu_color_bytes(row.color), row.bytes);
}

// Half sizes of 0.5 and 0.25 m are 20 and 10 px, so the unrotated box spans x 660..700 and y
// 270..290. Corners come as (-w,-h), (+w,-h), (+w,+h), (-w,+h) in the box's frame. The quarter
// turn takes the first corner to world (1.25, 1.5), which is pixel (690, 300).
TEST(BoxTest, CornersTrianglesAndOutlineInOrder) {
  const kestu_color fill = {0.3f, 0.32f, 0.4f, 1.0f};
  const kestu_color line = {0.62f, 0.64f, 0.74f, 1.0f};
  struct Row {
    const char* name;
    float cosine, sine;
    float fill_alpha;
    std::vector<kpVec2> corners;
  };
  // A box of 1 x 0.5 m at (1, 2), the world point that maps to (680, 280).
  const Row rows[] = {
      {"unrotated", 1.0f, 0.0f, 1.0f, {{660, 290}, {700, 290}, {700, 270}, {660, 270}}},
      {"quarter turn", 0.0f, 1.0f, 1.0f, {{690, 300}, {690, 260}, {670, 260}, {670, 300}}},
      {"clear fill", 1.0f, 0.0f, 0.0f, {{660, 290}, {700, 290}, {700, 270}, {660, 270}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    kestu_recording_renderer r;
    kestu_draw_box(&r, &kCamera40, 1.0f, 2.0f, 0.5f, 0.25f, row.cosine, row.sine,
                   {fill.r, fill.g, fill.b, row.fill_alpha}, line);
    const std::vector<kestu_render_call> draws = r.draws();
    // A fill with zero alpha is skipped, leaving only the outline call. Any positive alpha adds
    // the fill call before the outline.
    const bool filled = row.fill_alpha > 0.0f;
    ASSERT_EQ(draws.size(), filled ? 2u : 1u);
    if (filled) {
      ASSERT_EQ(draws[0].op, kestu_render_op::geometry);
      expect_points(draws[0].points, row.corners);
      // Two triangles that share the diagonal from corner 0 to corner 2.
      EXPECT_EQ(draws[0].indices, (std::vector<int>{0, 1, 2, 0, 2, 3}));
      for (kestu_rgba c : draws[0].vertex_colors) expect_rgba(c, {77, 82, 102, 255});
    }
    const kestu_render_call& outline = draws.back();
    ASSERT_EQ(outline.op, kestu_render_op::lines);
    // The outline is one closed polyline, so the first corner is repeated at the end: five points
    // for four corners.
    std::vector<kpVec2> closed = row.corners;
    closed.push_back(row.corners[0]);
    expect_points(outline.points, closed);
    expect_rgba(outline.color, {158, 163, 189, 255});
    EXPECT_FALSE(sets_blend(r));
  }
}

// The outline starts at angle zero, pixel (660, 360), whatever the rotation. A radius line from
// the centre shows the rotation instead. That line is left out only when cosine is 1 and sine is
// zero, and -0.0 counts as zero. The cosine -1 row shows that a half turn still gets the line.
TEST(CircleTest, RadiusLineOnlyOffAngleZero) {
  struct Row {
    float cosine, sine;
    bool radius_line;
  };
  const Row rows[] = {{1.0f, 0.0f, false},
                      {1.0f, -0.0f, false},
                      {0.0f, 1.0f, true},
                      {0.6f, -0.8f, true},
                      {-1.0f, 0.0f, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sine);
    kestu_recording_renderer r;
    kestu_draw_circle(&r, &kCamera40, 0.0f, 0.0f, 0.5f, row.cosine, row.sine, kAwakeFill, kAwakeLine);
    const std::vector<kestu_render_call> fills = calls_of(r, kestu_render_op::geometry);
    ASSERT_EQ(fills.size(), 1u);
    // The fill has 24 rim points; the outline repeats the first one to close, which gives 25.
    EXPECT_EQ(fills[0].points.size(), 24u);
    const std::vector<kestu_render_call> outlines = calls_of(r, kestu_render_op::lines);
    ASSERT_EQ(outlines.size(), 1u);
    ASSERT_EQ(outlines[0].points.size(), 25u);
    expect_points({outlines[0].points.front(), outlines[0].points.back()}, {{660, 360}, {660, 360}});
    const std::vector<kestu_render_call> radius = calls_of(r, kestu_render_op::line);
    ASSERT_EQ(radius.size(), row.radius_line ? 1u : 0u);
    if (row.radius_line) {
      // Screen y grows downward, so the sine is subtracted. For cosine 0.6 and sine -0.8 the line
      // ends at (652, 376).
      expect_points(radius[0].points, {{640, 360}, {640 + 20 * row.cosine, 360 - 20 * row.sine}});
    }
  }
}

// Fan points are recorded exactly as given, with no camera applied. Vertex 0 is joined to each
// later pair of points, so n points make n - 2 triangles. Counts above 64 are cut to the first 64
// points. Fewer than three points record no call at all.
TEST(FanTest, UsesAtMostSixtyFourPointsAndNeedsThree) {
  std::vector<kpVec2> points;
  for (int i = 0; i < 70; ++i) points.push_back({static_cast<float>(i), static_cast<float>(i * i)});
  struct Row {
    int count;
    size_t vertices;
  };
  const Row rows[] = {{70, 64}, {64, 64}, {3, 3}, {2, 0}, {0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.count);
    kestu_recording_renderer r;
    kestu_draw_fan(&r, points.data(), row.count, kMechFill);
    if (row.vertices == 0) {
      EXPECT_TRUE(r.calls.empty());
      continue;
    }
    ASSERT_EQ(r.calls.size(), 1u);
    const kestu_render_call& fan = r.calls[0];
    ASSERT_EQ(fan.op, kestu_render_op::geometry);
    expect_points(fan.points, std::vector<kpVec2>(points.begin(), points.begin() + row.vertices));
    const int n = static_cast<int>(row.vertices);
    // For example, 64 points give 62 triangles, which is 186 indices.
    ASSERT_EQ(fan.indices.size(), 3u * (row.vertices - 2));
    EXPECT_EQ(std::vector<int>(fan.indices.begin(), fan.indices.begin() + 3), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(std::vector<int>(fan.indices.end() - 3, fan.indices.end()), (std::vector<int>{0, n - 2, n - 1}));
  }
}

// The fill colour is kNone, yet one geometry call is still recorded. The outline closes its 26 rim
// points with a 27th. The trace values read 11, -9 and 10 for the three rows.
TEST(CapsuleTest, AlwaysFillsShowsTheEyeOnItsFacingSideAndMarksBeingAirborne) {
  struct Row {
    int facing;
    bool grounded;
  };
  for (const Row& row : {Row{1, true}, Row{-1, true}, Row{1, false}}) {
    SCOPED_TRACE(row.facing * 10 + row.grounded);
    kestu_recording_renderer r;
    // The fallback player: radius 0.35, half height 0.55, and a clear fill.
    kestu_draw_capsule(&r, &kCamera40, 0.0f, 0.0f, 0.35f, 0.55f, row.facing, row.grounded, kNone,
                       {1.0f, 1.0f, 1.0f, 1.0f});
    const std::vector<kestu_render_call> fills = calls_of(r, kestu_render_op::geometry);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].points.size(), 26u);
    const std::vector<kestu_render_call> outlines = calls_of(r, kestu_render_op::lines);
    ASSERT_EQ(outlines.size(), 1u);
    EXPECT_EQ(outlines[0].points.size(), 27u);

    // Half side max(1.5, 0.35 x 40 x 0.22) = 3.08 px, centred on
    // (facing x 0.175, 0.6375) m.
    const std::vector<kestu_render_call> eye = calls_of(r, kestu_render_op::fill_rect);
    ASSERT_EQ(eye.size(), 1u);
    // An offset of facing x 0.175 m is 7 px. A height of 0.6375 m is 25.5 px above 360, which
    // gives the y of 334.5.
    const float cx = 640.0f + static_cast<float>(row.facing) * 7.0f;
    // A fill_rect is recorded as its top-left corner, then its width and height: 2 x 3.08 = 6.16.
    expect_points(eye[0].points, {{cx - 3.08f, 334.5f - 3.08f}, {6.16f, 6.16f}});
    expect_rgba(eye[0].color, {26, 26, 38, 255});

    const std::vector<kestu_render_call> marks = calls_of(r, kestu_render_op::line);
    ASSERT_EQ(marks.size(), row.grounded ? 0u : 1u);
    if (!row.grounded) {
      // 0.2 m below the capsule's bottom at -0.9 m.
      expect_points(marks[0].points, {{635, 404}, {645, 404}});
      // The airborne mark has alpha 128, although the line colour passed in is opaque white.
      expect_rgba(marks[0].color, {255, 255, 255, 128});
    }
    EXPECT_FALSE(sets_blend(r));
  }
}

// Each chevron is two line calls, tail then tip, 10 px (0.25 m) across and deep. Direction 1
// points up, 2 right and 3 down, all in the box's own frame. So on a quarter-turned box an up
// chevron points left on screen. Direction 0 and unknown values draw nothing.
TEST(OneWayTest, ChevronsSpreadAlongTheSideAndPointTheHoldingWay) {
  struct Row {
    const char* name;
    int direction;
    float half_width, half_height, cosine, sine;
    std::vector<kpVec2> lines;  // tail, tip per line
  };
  const Row rows[] = {
      {"3 m wide, up: one chevron of 0.25 m",
       1,
       1.5f,
       0.5f,
       1.0f,
       0.0f,
       {{630, 365}, {640, 355}, {650, 365}, {640, 355}}},
      {"5 m wide, up: two, at +1.25 m and -1.25 m",
       1,
       2.5f,
       0.5f,
       1.0f,
       0.0f,
       {{680, 365}, {690, 355}, {700, 365}, {690, 355}, {580, 365}, {590, 355}, {600, 365}, {590, 355}}},
      {"down", 3, 1.5f, 0.5f, 1.0f, 0.0f, {{650, 355}, {640, 365}, {630, 355}, {640, 365}}},
      {"right: spread over the height", 2, 0.5f, 1.5f, 1.0f, 0.0f, {{635, 350}, {645, 360}, {635, 370}, {645, 360}}},
      {"up on a quarter-turned box", 1, 1.5f, 0.5f, 0.0f, 1.0f, {{645, 370}, {635, 360}, {645, 350}, {635, 360}}},
      {"none", 0, 1.5f, 0.5f, 1.0f, 0.0f, {}},
      {"unknown", 5, 1.5f, 0.5f, 1.0f, 0.0f, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    kestu_recording_renderer r;
    kestu_draw_oneway(&r, &kCamera40, 0.0f, 0.0f, row.half_width, row.half_height, row.cosine, row.sine, row.direction);
    std::vector<kpVec2> got;
    // Every call in draws() must be a single line in the one-way colour; their points are joined
    // for one comparison.
    for (const kestu_render_call& call : r.draws()) {
      ASSERT_EQ(call.op, kestu_render_op::line);
      expect_rgba(call.color, {128, 235, 209, 255});
      got.insert(got.end(), call.points.begin(), call.points.end());
    }
    expect_points(got, row.lines);
    // When nothing is drawn, not even a colour is set, so the raw call list is empty.
    if (row.lines.empty()) {
      EXPECT_TRUE(r.calls.empty());
    }
  }
}

// A half width of 4e18 m would ask for an enormous number of chevrons. They are capped at 1024,
// each made of two lines.
TEST(OneWayTest, HugeBoxesGetABoundedNumberOfChevrons) {
  kestu_recording_renderer r;
  kestu_draw_oneway(&r, &kCamera40, 0.0f, 0.0f, 4.0e18f, 1.0f, 1.0f, 0.0f, 1);
  EXPECT_EQ(calls_of(r, kestu_render_op::line).size(), 2u * 1024u);
}

}  // namespace
