/*
 * Tests the touch layer on a 1280x720 screen. kestu_touch_event takes finger positions as
 * fractions of the screen and binds each new finger's slot to the stick, the nearest button in
 * reach, or nothing. Later motion moves the finger but keeps its binding, and an up event frees
 * the slot. drawTouch renders the buttons, their words and the stick hint into a recording
 * renderer, whose recorded calls the tests read back.
 */
#include "client/input/touch.h"

#include <gtest/gtest.h>

#include <cmath>

#include "draw/camera.h"
#include "tests/draw/recording.h"

namespace {

// Screen size in pixels; events take positions as fractions of it, so bind divides pixel positions
// by these before sending them.
constexpr float kW = 1280.0f;
constexpr float kH = 720.0f;

// The JUMP button at 1280x720: centre (1164.8, 576), radius 61.2, reach 1.3 radii = 79.56 pixels.
constexpr float kJumpX = 1164.8f;
constexpr float kJumpY = 576.0f;
constexpr float kJumpReach = 79.56f;

// Sends one down event into fresh state, which fills slot 0. It returns -99 when that slot stayed
// inactive, so a dropped event fails the comparison.
int32_t bind(float px, float py) {
  kestu_touch touch = {};
  kestu_touch_event(&touch, KESTU_FINGER_DOWN, 9, px / kW, py / kH, kW, kH);
  return touch.fingers[0].active ? touch.fingers[0].control : -99;
}

// The stick zone ends between 0.39 and 0.41 of the width at mid-height. The JUMP cases probe half
// a pixel inside and outside its reach. The last case lands at (992, 576), which binds control 2.
TEST(TouchTest, AFingerBindsTheStickTheNearestButtonOrNothing) {
  struct Case {
    float px, py;
    int32_t control;
  };
  const Case cases[] = {
      {0.39f * kW, 0.5f * kH, KESTU_TOUCH_STICK},
      {kJumpX, kJumpY, 1},
      {kJumpX, kJumpY - kJumpReach + 0.5f, 1},
      {kJumpX, kJumpY - kJumpReach - 0.5f, KESTU_TOUCH_NONE},
      {0.41f * kW, 0.5f * kH, KESTU_TOUCH_NONE},
      // Within USE's reach and beyond SHOT's.
      {kW - 0.40f * kH, kH - 0.2f * kH, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(bind(c.px, c.py), c.control) << c.px << "," << c.py;
}

// The finger goes down in the stick zone and moves to the top right, where it would not bind the
// stick. x follows the motion, start_x keeps the down point, and the binding holds until the up
// event.
TEST(TouchTest, StickFingersStayStickFingersWhereverTheyMove) {
  kestu_touch touch = {};
  kestu_touch_event(&touch, KESTU_FINGER_DOWN, 4, 0.39f, 0.6f, kW, kH);
  kestu_touch_event(&touch, KESTU_FINGER_MOTION, 4, 0.95f, 0.1f, kW, kH);
  EXPECT_EQ(touch.fingers[0].control, KESTU_TOUCH_STICK);
  EXPECT_FLOAT_EQ(touch.fingers[0].x, 0.95f);
  EXPECT_FLOAT_EQ(touch.fingers[0].start_x, 0.39f);
  kestu_touch_event(&touch, KESTU_FINGER_UP, 4, 0.95f, 0.1f, kW, kH);
  EXPECT_FALSE(touch.fingers[0].active);
}

// A down event in the strip at 3% of the height flips touch.mode and takes no slot; only that
// event returns true. Each ordinary down returns false, slots fill in arrival order so slot i
// holds id i, and the down beyond the slots is dropped.
TEST(TouchTest, TheEleventhFingerIsIgnoredAndTheTopStripTogglesPrediction) {
  kestu_touch touch = {};
  EXPECT_TRUE(kestu_touch_event(&touch, KESTU_FINGER_DOWN, 100, 0.7f, 0.03f, kW, kH));
  EXPECT_TRUE(touch.mode);
  for (const kestu_finger& f : touch.fingers) EXPECT_FALSE(f.active);
  for (uint64_t id = 0; id < 11; ++id) {
    EXPECT_FALSE(kestu_touch_event(&touch, KESTU_FINGER_DOWN, id, 0.1f, 0.5f, kW, kH));
  }
  for (int i = 0; i < KESTU_FINGER_SLOTS; ++i) EXPECT_EQ(touch.fingers[i].id, static_cast<uint64_t>(i));
  kestu_touch_forget(&touch);
  for (const kestu_finger& f : touch.fingers) EXPECT_FALSE(f.active);
}

// With JUMP held, the first disc drawn is JUMP's, brighter than the rest.
TEST(TouchTest, DrawingShowsPressedButtonsTheWordAndTheStickHint) {
  kestu_recording_renderer r;
  kestu_touch touch = {};
  touch.fingers[3] = {1, 0.9f, 0.8f, 0.9f, 0.8f, 1, 1};  // JUMP held
  drawTouch(&r, &touch, kW, kH, "");

  const auto geometry = draw_test::calls_of(r, kestu_render_op::geometry);
  ASSERT_EQ(geometry.size(), 6u);                         // five buttons and the hint knob
  const uint8_t disc_alpha[] = {77, 10, 26, 10, 10, 20};  // 0.3, 0.04, 0.1, 0.04, 0.04, 0.08
  for (size_t i = 0; i < geometry.size(); ++i) {
    ASSERT_EQ(geometry[i].points.size(), 84u);
    EXPECT_EQ(geometry[i].vertex_colors[0], (kestu_rgba{255, 255, 255, disc_alpha[i]})) << i;
  }
  // The first point of a disc is its centre and the second lies one radius to its right.
  EXPECT_NEAR(geometry[0].points[0].x, kJumpX, 1e-3);
  EXPECT_NEAR(geometry[0].points[1].x - geometry[0].points[0].x, 61.2f, 1e-3);

  const auto texts = draw_test::calls_of(r, kestu_render_op::debug_text);
  ASSERT_EQ(texts.size(), 4u);  // the use button has no word
  EXPECT_EQ(texts[0].text, "JUMP");
  // JUMP's word starts 16 pixels left of and 4 pixels above the centre.
  EXPECT_NEAR(texts[0].points[0].x, kJumpX - 16.0f, 1e-3);
  EXPECT_NEAR(texts[0].points[0].y, kJumpY - 4.0f, 1e-3);
  // 204 is 0.8 of 255.
  EXPECT_EQ(texts[0].color, (kestu_rgba{255, 255, 255, 204}));
  EXPECT_EQ(texts[1].text, "SHOT");
  EXPECT_EQ(texts[2].color.a, 89);  // "2": 0.35

  kestu_recording_renderer worded;
  touch.fingers[3] = {1, 0.2f, 0.5f, 0.5f, 0.5f, KESTU_TOUCH_STICK, 1};
  // At a height of 1000 the words are drawn at scale 2, and the given word "TAKE" adds a fifth
  // text as the second call.
  drawTouch(&worded, &touch, kW, 1000.0f, "TAKE");
  const auto worded_texts = draw_test::calls_of(worded, kestu_render_op::debug_text);
  ASSERT_EQ(worded_texts.size(), 5u);
  EXPECT_EQ(worded_texts[1].text, "TAKE");
  EXPECT_EQ(worded_texts[1].scale.x, 2.0f);
  const auto knobs = draw_test::calls_of(worded, kestu_render_op::geometry);
  ASSERT_EQ(knobs.size(), 6u);
  // The knob stops 0.12 of the width to the right of where the finger went down.
  EXPECT_NEAR(knobs[5].points[0].x, (0.2f + 0.12f) * kW, 1e-2);
  EXPECT_EQ(knobs[5].vertex_colors[0].a, 128);
}

}  // namespace
