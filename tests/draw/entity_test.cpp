/*
 * Checks that kestu_draw_entity picks a shape draw from an entity's kind and view shape and passes
 * it the right pose and sizes. It records the entity's calls and the calls of the expected shape
 * draws made by hand, then compares the two lists. It also checks the dart and the rope segment
 * pixel by pixel on kCamera40, where (1, 2) is the pixel (680, 280) and a metre is 40 px.
 */
#include <gtest/gtest.h>

#include <functional>

#include "draw/kestu_draw.h"
#include "game/kestu_game.h"
#include "tests/draw/recording.h"

namespace {

using namespace draw_test;

// Two distinct colours, so the comparison also shows that fill and line reach the shape draws
// unchanged.
constexpr kestu_color kFill = {0.2f, 0.4f, 0.6f, 1.0f};
constexpr kestu_color kLine = {0.9f, 0.8f, 0.7f, 1.0f};

// facing defaults to 1; extent_x and extent_y are the sizes the view reports.
kestu_entity_info entity(uint8_t kind, uint8_t shape, float a, float b) {
  kestu_entity_info info{};
  info.kind = kind;
  info.shape = shape;
  info.extent_x = a;
  info.extent_y = b;
  info.facing = 1;
  return info;
}

// Each kind and shape draws what the shape calls draw for it, at the given
// pose (1, 2) turned a quarter, with the sizes the view reports or the
// fallbacks where it reports none.
TEST(EntityTest, KindAndShapeChooseTheShapeAndItsSizes) {
  const kestu_camera* c = &kCamera40;
  struct Row {
    const char* name;
    kestu_entity_info info;
    std::function<void(kestu_renderer*)> expected;
  };
  // A player that is not a capsule is drawn as a 0.35 by 0.55 capsule whatever its extents; its
  // facing and grounded flag still pass through.
  kestu_entity_info airborne_left = entity(KESTU_ENTITY_PLAYER, KESTU_VIEW_POLYGON, 0.5f, 0.5f);
  airborne_left.facing = -1;
  kestu_entity_info grounded_capsule = entity(KESTU_ENTITY_PLAYER, KESTU_VIEW_CAPSULE, 0.3f, 0.6f);
  grounded_capsule.grounded = 1;
  const Row rows[] = {
      {"rope segment with sizes", entity(KESTU_ENTITY_ROPE_SEGMENT, KESTU_VIEW_CAPSULE, 0.1f, 0.2f),
       [&](kestu_renderer* r) { kestu_draw_rope_segment(r, c, 1, 2, 0.1f, 0.2f, 0, 1); }},
      {"rope segment without sizes", entity(KESTU_ENTITY_ROPE_SEGMENT, KESTU_VIEW_CAPSULE, 0.0f, -1.0f),
       [&](kestu_renderer* r) { kestu_draw_rope_segment(r, c, 1, 2, 0.08f, 0.25f, 0, 1); }},
      {"player not a capsule", airborne_left,
       [&](kestu_renderer* r) { kestu_draw_capsule(r, c, 1, 2, 0.35f, 0.55f, -1, false, kFill, kLine); }},
      {"player capsule", grounded_capsule,
       [&](kestu_renderer* r) { kestu_draw_capsule(r, c, 1, 2, 0.3f, 0.6f, 1, true, kFill, kLine); }},
      {"body circle", entity(KESTU_ENTITY_BOX, KESTU_VIEW_CIRCLE, 0.4f, 0.0f),
       [&](kestu_renderer* r) { kestu_draw_circle(r, c, 1, 2, 0.4f, 0, 1, kFill, kLine); }},
      {"body polygon", entity(KESTU_ENTITY_BOX, KESTU_VIEW_POLYGON, 0.5f, 0.25f),
       [&](kestu_renderer* r) { kestu_draw_box(r, c, 1, 2, 0.5f, 0.25f, 0, 1, kFill, kLine); }},
      {"mechanism capsule", entity(KESTU_ENTITY_MECH_BODY, KESTU_VIEW_CAPSULE, 0.2f, 0.5f),
       [&](kestu_renderer* r) {
         // Local x is world up here: the circles sit 0.5 m below and above.
         kestu_draw_box(r, c, 1, 2, 0.5f, 0.2f, 0, 1, kFill, kLine);
         // The mechanism's extents are swapped for the box, 0.5 along local x; at a quarter turn
         // that is world y, so the end circles sit at 1.5 and 2.5.
         kestu_draw_circle(r, c, 1, 1.5f, 0.2f, 0, 1, kFill, kLine);
         kestu_draw_circle(r, c, 1, 2.5f, 0.2f, 0, 1, kFill, kLine);
       }},
      {"unknown shape: a 0.6 m square", entity(KESTU_ENTITY_BOX, 0, 2.0f, 2.0f),
       [&](kestu_renderer* r) { kestu_draw_box(r, c, 1, 2, 0.3f, 0.3f, 0, 1, kFill, kLine); }},
      {"segment shape", entity(KESTU_ENTITY_FREE, KESTU_VIEW_SEGMENT, 2.0f, 2.0f),
       [&](kestu_renderer* r) { kestu_draw_box(r, c, 1, 2, 0.3f, 0.3f, 0, 1, kFill, kLine); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    kestu_recording_renderer got;
    // Rotation cosine 0, sine 1: the quarter turn the rows expect.
    kestu_draw_entity(&got, c, &row.info, 1.0f, 2.0f, 0.0f, 1.0f, kFill, kLine);
    kestu_recording_renderer want;
    row.expected(&want);
    expect_same_calls(got.calls, want.calls);
    // No entity draw changes blending, so callers keep the mode they set.
    EXPECT_FALSE(sets_blend(got));
  }
}

TEST(EntityTest, DartPointsAlongItsFlightOrRightAtRest) {
  struct Row {
    const char* name;
    kpVec2 velocity;
    std::vector<kpVec2> line;      // tail, tip
    std::vector<kpVec2> triangle;  // tip, then the two corners
  };
  // At (1, 2) = (680, 280): 0.5 m back is 20 px, 0.1 m ahead 4 px, the head's
  // corners 3.2 px back and 2.8 px to each side.
  const Row rows[] = {
      {"at rest", {0.0f, 0.0f}, {{660, 280}, {684, 280}}, {{684, 280}, {676.8f, 277.2f}, {676.8f, 282.8f}}},
      {"barely moving", {0.0f, -0.009f}, {{660, 280}, {684, 280}}, {{684, 280}, {676.8f, 277.2f}, {676.8f, 282.8f}}},
      {"flying down", {0.0f, -24.0f}, {{680, 260}, {680, 284}}, {{680, 284}, {682.8f, 276.8f}, {677.2f, 276.8f}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    kestu_entity_info dart = entity(KESTU_ENTITY_DART, KESTU_VIEW_CAPSULE, 0.05f, 0.2f);
    dart.velocity = row.velocity;
    kestu_recording_renderer r;
    kestu_draw_entity(&r, &kCamera40, &dart, 1.0f, 2.0f, 0.6f, 0.8f, kFill, kLine);
    const std::vector<kestu_render_call> draws = r.draws();
    ASSERT_EQ(draws.size(), 2u);
    ASSERT_EQ(draws[0].op, kestu_render_op::line);
    expect_points(draws[0].points, row.line);
    expect_rgba(draws[0].color, {255, 237, 140, 255});
    ASSERT_EQ(draws[1].op, kestu_render_op::geometry);
    expect_points(draws[1].points, row.triangle);
    EXPECT_EQ(draws[1].indices, (std::vector<int>{0, 1, 2}));
    // The head's vertices share the shaft's colour.
    for (kestu_rgba color : draws[1].vertex_colors) expect_rgba(color, {255, 237, 140, 255});
  }
}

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
