// Touch controls: up to ten fingers, each bound when it goes down to the
// on-screen stick (the left 40 % of the window) or to the nearest touch
// button, and the drawing of those controls. Finger positions are normalised
// to the window, 0 to 1, y down; button places are in units of the window
// height from the right and bottom edges.
#pragma once

#include <cstdint>

#include "draw/sdl/renderer.h"

inline constexpr int KESTU_FINGER_SLOTS = 10;

// Bound controls of a finger.
inline constexpr int32_t KESTU_TOUCH_NONE = -1;
inline constexpr int32_t KESTU_TOUCH_STICK = 0;

struct kestu_finger {
  uint64_t id;  // SDL's finger id
  float start_x, start_y;
  float x, y;
  int32_t control;  // KESTU_TOUCH_NONE, KESTU_TOUCH_STICK or a button row 1 to 5
  uint8_t active;
};

struct kestu_touch {
  kestu_finger fingers[KESTU_FINGER_SLOTS];
  bool mode;  // the controls are shown
};

// One touch button: centre (W - dx H, H - dy H), radius radius H.
struct kestu_touch_button {
  float dx, dy, radius;
  uint8_t bit;  // OR'd into the buttons while a finger holds it
};
// Rows 1 to 5: jump, use, attack, guard and the 3 key; row 0 is empty.
inline constexpr int KESTU_TOUCH_ROWS = 6;
extern const kestu_touch_button kTouchButtons[KESTU_TOUCH_ROWS];

// Full stick deflection, as a share of the window from where the finger went down.
inline constexpr float KESTU_TOUCH_STICK_REACH = 0.12f;

enum kestu_finger_event { KESTU_FINGER_DOWN, KESTU_FINGER_UP, KESTU_FINGER_MOTION };

// One finger event in a window of width by height pixels. Every event turns
// touch mode on. True when the finger asked to toggle prediction (it went
// down in the top 4 % and is not kept).
bool kestu_touch_event(kestu_touch* touch, kestu_finger_event event, uint64_t finger, float x, float y, float width,
                       float height);
// Lets go of every finger (touch mode stays).
void kestu_touch_forget(kestu_touch* touch);

// The controls at an output of width by height pixels; word is the use
// button's label, or null or empty for none. Leaves blending on.
void drawTouch(kestu_renderer* renderer, const kestu_touch* touch, float width, float height, const char* word);
// A white disc of the given alpha as a fan of 28 triangles.
void touchCircle(kestu_renderer* renderer, float x, float y, float radius, float alpha);
