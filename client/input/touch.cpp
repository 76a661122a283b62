/*
 * Turns SDL finger events into bound finger slots and draws the on-screen controls. On a finger
 * down, kestu_touch_event takes a slot and binds it once through control_at to the stick or to the
 * nearest button in reach. Motion only moves the finger, and a finger up frees its slot, so a
 * finger that slides onto another button keeps its first binding. kTouchButtons is the one table
 * shared by the hit test here, by the drawing, and by kestu_input_read for button bits.
 */
#include "client/input/touch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "client/input/input.h"
#include "game/character/character.h"
#include "game/room/room.h"

// Row 0 is a placeholder, so a row's index equals a finger's control value; every loop over
// buttons starts at 1.
const kestu_touch_button kTouchButtons[KESTU_TOUCH_ROWS] = {
    {0.0f, 0.0f, 0.0f, 0x00},
    {0.16f, 0.20f, 0.085f, KESTU_BUTTON_JUMP},
    {0.38f, 0.14f, 0.065f, KESTU_BUTTON_USE},
    {0.42f, 0.36f, 0.065f, KESTU_BUTTON_ATTACK},
    {0.26f, 0.46f, 0.065f, KESTU_BUTTON_GUARD},
    {0.09f, 0.44f, 0.065f, KESTU_BUTTON_KEY3},
};

namespace {

constexpr float kTopStrip = 0.04f;    // a finger down here toggles prediction
constexpr float kStickSide = 0.4f;    // left share of the window that is the stick
// For example, the jump button, radius 0.085 H, takes fingers within 0.1105 H of its centre.
constexpr float kReachFactor = 1.3f;  // a button takes fingers within 1.3 radii
// The number of segments for a circle, used both by the ring outline and by the disc fan.
constexpr int kCircleTriangles = 28;
constexpr float kKnobRadius = 0.045f;

// Finds the active slot for an SDL finger id, or -1; inactive slots that still hold an old id are
// skipped.
int slot_of(const kestu_touch* touch, uint64_t finger) {
  for (int i = 0; i < KESTU_FINGER_SLOTS; ++i)
    if (touch->fingers[i].active && touch->fingers[i].id == finger) return i;
  return -1;
}

// x and y are normalised while width and height are pixels. Distances are in units of the height,
// so reach is round whatever the aspect.
int32_t control_at(float x, float y, float width, float height) {
  // Everything left of 40 % of the width is the stick, even over a button's reach.
  if (x < kStickSide) return KESTU_TOUCH_STICK;
  int32_t best = KESTU_TOUCH_NONE;
  float best_distance = 0.0f;
  for (int row = 1; row < KESTU_TOUCH_ROWS; ++row) {
    const kestu_touch_button& b = kTouchButtons[row];
    // Centre in pixels; on 1920 by 1080 the jump button sits at 1920 - 0.16·1080 = 1747.2 and 1080
    // - 0.2·1080 = 864.
    const float dx = x * width - (width - b.dx * height);
    const float dy = y * height - (height - b.dy * height);
    const float distance = std::sqrt(dx * dx + dy * dy) / height;
    if (distance > kReachFactor * b.radius) continue;
    // Strictly nearer wins, so on a tie the lower row is kept. KESTU_TOUCH_NONE is returned when
    // no reach holds the finger.
    if (best == KESTU_TOUCH_NONE || distance < best_distance) {
      best = row;
      best_distance = distance;
    }
  }
  return best;
}

// Draws a circle outline as a polyline of 29 points; the last point repeats the first and closes
// it.
void ring(kestu_renderer* renderer, float x, float y, float radius, float alpha) {
  kpVec2 points[kCircleTriangles + 1];
  for (int i = 0; i <= kCircleTriangles; ++i) {
    const float angle = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / kCircleTriangles;
    points[i] = {x + radius * std::cos(angle), y + radius * std::sin(angle)};
  }
  renderer->set_color({1.0f, 1.0f, 1.0f, alpha});
  renderer->lines(points, kCircleTriangles + 1);
}

// Centres the text on (x, y) at 8·scale pixels per glyph square. Positions are divided by scale
// because the scale set just before multiplies them, and the scale is put back to 1 afterwards.
void label(kestu_renderer* renderer, float x, float y, const char* text, float scale, float alpha) {
  if (!text || !*text) return;
  const float length = static_cast<float>(std::strlen(text));
  renderer->set_color({1.0f, 1.0f, 1.0f, alpha});
  renderer->set_scale(scale, scale);
  renderer->debug_text((x - 4.0f * scale * length) / scale, (y - 4.0f * scale) / scale, text);
  renderer->set_scale(1.0f, 1.0f);
}

}  // namespace

bool kestu_touch_event(kestu_touch* touch, kestu_finger_event event, uint64_t finger, float x, float y, float width,
                       float height) {
  // Set for every event, including ignored ones.
  touch->mode = true;
  // Looked up before the switch, so a repeated down for an id already held reuses and rebinds that
  // slot.
  int slot = slot_of(touch, finger);
  switch (event) {
    case KESTU_FINGER_DOWN: {
      // A down in the top strip is never stored, so its later motion and up find no slot and do
      // nothing.
      if (y < kTopStrip) return true;
      if (slot < 0) {
        // Takes the lowest free slot; the loop stops once one is found.
        for (int i = 0; i < KESTU_FINGER_SLOTS && slot < 0; ++i)
          if (!touch->fingers[i].active) slot = i;
        // With all ten slots busy, the new finger is dropped entirely.
        if (slot < 0) return false;
      }
      // Start and current positions are both the down point, so the stick offset begins at zero.
      touch->fingers[slot] = {finger, x, y, x, y, control_at(x, y, width, height), 1};
      return false;
    }
    case KESTU_FINGER_UP:
      // The slot keeps its data but is skipped everywhere once inactive.
      if (slot >= 0) touch->fingers[slot].active = 0;
      return false;
    case KESTU_FINGER_MOTION:
      if (slot >= 0) {
        touch->fingers[slot].x = x;
        touch->fingers[slot].y = y;
      }
      return false;
  }
  // Reached only for a value outside the enum.
  return false;
}

void kestu_touch_forget(kestu_touch* touch) {
  // Zeroing makes every slot inactive; mode is not in the fingers and keeps its value.
  for (kestu_finger& f : touch->fingers) f = {};
}

// Each of the 28 triangles has its own centre and rim vertices (84 in all) and identity indices.
void touchCircle(kestu_renderer* renderer, float x, float y, float radius, float alpha) {
  kestu_vertex vertices[3 * kCircleTriangles];
  int indices[3 * kCircleTriangles];
  const kestu_color white = {1.0f, 1.0f, 1.0f, alpha};
  for (int i = 0; i < kCircleTriangles; ++i) {
    const float a0 = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / kCircleTriangles;
    const float a1 = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i + 1) / kCircleTriangles;
    vertices[3 * i] = {{x, y}, white};
    vertices[3 * i + 1] = {{x + radius * std::cos(a0), y + radius * std::sin(a0)}, white};
    vertices[3 * i + 2] = {{x + radius * std::cos(a1), y + radius * std::sin(a1)}, white};
  }
  for (int i = 0; i < 3 * kCircleTriangles; ++i) indices[i] = i;
  renderer->geometry(vertices, 3 * kCircleTriangles, indices, 3 * kCircleTriangles);
}

void drawTouch(kestu_renderer* renderer, const kestu_touch* touch, float width, float height, const char* word) {
  // Labels are drawn twice as large on outputs 900 pixels tall or more.
  const float scale = height >= 900.0f ? 2.0f : 1.0f;
  const bool has_word = word && *word;
  renderer->set_blend(kestu_blend::blend);
  // A row held by any active finger gets the brighter disc.
  bool pressed[KESTU_TOUCH_ROWS] = {};
  for (const kestu_finger& f : touch->fingers)
    if (f.active && f.control > 0 && f.control < KESTU_TOUCH_ROWS) pressed[f.control] = true;

  // Row 2's empty entry is never drawn, because that row takes word instead.
  static const char* const kLabels[KESTU_TOUCH_ROWS] = {"", "JUMP", "", "SHOT", "2", "3"};
  for (int row = 1; row < KESTU_TOUCH_ROWS; ++row) {
    const kestu_touch_button& b = kTouchButtons[row];
    const float cx = width - b.dx * height;
    const float cy = height - b.dy * height;
    const float radius = b.radius * height;
    // Rows 1 and 3 are always bright, row 2 only with a word, and rows 4 and 5 are always dim.
    const bool bright = row <= 3 && (row != 2 || has_word);
    const float disc = pressed[row] ? 0.3f : (bright ? 0.1f : 0.04f);
    touchCircle(renderer, cx, cy, radius, disc);
    ring(renderer, cx, cy, radius, bright ? 0.6f : 0.25f);
    label(renderer, cx, cy, row == 2 ? word : kLabels[row], scale, bright ? 0.8f : 0.35f);
  }

  bool stick = false;
  for (const kestu_finger& f : touch->fingers) {
    if (!f.active || f.control != KESTU_TOUCH_STICK) continue;
    stick = true;
    const float sx = f.start_x * width;
    const float sy = f.start_y * height;
    // Clamped per axis, so the knob moves within a square of the stick's reach, as
    // kestu_input_read clamps it.
    const float ox = std::clamp(f.x - f.start_x, -KESTU_TOUCH_STICK_REACH, KESTU_TOUCH_STICK_REACH) * width;
    const float oy = std::clamp(f.y - f.start_y, -KESTU_TOUCH_STICK_REACH, KESTU_TOUCH_STICK_REACH) * height;
    // One ring and knob per held stick finger, centred where that finger went down.
    ring(renderer, sx, sy, KESTU_TOUCH_STICK_REACH * height, 0.3f);
    touchCircle(renderer, sx + ox, sy + oy, kKnobRadius * height, 0.5f);
  }
  if (!stick) {
    // With no stick finger, a faint idle stick is drawn at a fixed place measured in heights from
    // the top left.
    ring(renderer, 0.2f * height, 0.75f * height, KESTU_TOUCH_STICK_REACH * height, 0.15f);
    touchCircle(renderer, 0.2f * height, 0.75f * height, kKnobRadius * height, 0.08f);
  }
}
