/*
 * Builds player 1's input for one frame. It starts from the keyboard's stick and buttons. Each
 * stick axis the keyboard left at zero is then filled from the gamepad (the d-pad overrides its
 * left stick), and after that from a touch stick finger. Button bits from every source are OR'd
 * together. The right shoulder is edge-detected against the memory the caller passes in every
 * frame, and an open interface zeroes the result only after that edge has been recorded.
 */
#include "client/input/input.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "shell/devices.h"
#include "shell/keyboard_map.h"

namespace {

// A gamepad axis counts only beyond a fifth of full deflection; smaller readings leave the axis at
// zero.
constexpr float kDeadZone = 0.2f;
// Turns SDL's signed 16-bit axis into about -1 to 1; the lowest reading, -32768, gives -1.00003,
// which still truncates to -127.
constexpr float kAxisScale = 32767.0f;

struct PadButton {
  SDL_GameControllerButton button;
  uint8_t bit;
};
// Face buttons by position: South, West, North, East, then the left shoulder.
constexpr PadButton kPadButtons[] = {
    {SDL_CONTROLLER_BUTTON_A, KESTU_BUTTON_JUMP},
    {SDL_CONTROLLER_BUTTON_X, KESTU_BUTTON_USE},
    {SDL_CONTROLLER_BUTTON_Y, KESTU_BUTTON_ATTACK},
    {SDL_CONTROLLER_BUTTON_B, KESTU_BUTTON_GUARD},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, KESTU_BUTTON_KEY3},
};

// Truncates toward zero, so 0.5 gives 63 (63.5) and -1 gives -127; inputs stay near ±1, so the
// result fits int8.
int8_t trunc127(float value) { return static_cast<int8_t>(std::trunc(value * 127.0f)); }

}  // namespace

kestu_input_sample kestu_input_read(const uint8_t* keys, const kestu_gamepad* pad, const kestu_touch* touch,
                                    bool ui_open, kestu_input_memory* memory) {
  kestu_input_sample s = {};
  s.input.player = 1;
  const kestu_input keyboard = kestu_keyboard_input(keys);
  // The keyboard's axes win: each later source only fills an axis that is still zero.
  int8_t x = keyboard.stick_x;
  int8_t y = keyboard.stick_y;
  uint8_t buttons = keyboard.buttons;

  bool dpad = false;
  bool right_shoulder = false;
  if (pad) {
    const bool up = kestu_sdl_gamepad_button(pad, SDL_CONTROLLER_BUTTON_DPAD_UP);
    const bool down = kestu_sdl_gamepad_button(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    const bool left = kestu_sdl_gamepad_button(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    const bool right = kestu_sdl_gamepad_button(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    dpad = up || down || left || right;
    // Right beats left when both are held; without a d-pad direction the left stick is read
    // instead.
    const float px = right  ? 1.0f
                     : left ? -1.0f
                            : static_cast<float>(kestu_sdl_gamepad_axis(pad, SDL_CONTROLLER_AXIS_LEFTX)) / kAxisScale;
    // Negated so that up is positive, since SDL's stick Y grows downward.
    const float py = down ? -1.0f
                     : up ? 1.0f
                          : -static_cast<float>(kestu_sdl_gamepad_axis(pad, SDL_CONTROLLER_AXIS_LEFTY)) / kAxisScale;
    // For example, px 0.15 is inside the dead zone and leaves x at 0, while px 0.6 gives 76.
    if (x == 0 && std::fabs(px) > kDeadZone) x = trunc127(px);
    if (y == 0 && std::fabs(py) > kDeadZone) y = trunc127(py);
    for (const PadButton& b : kPadButtons)
      if (kestu_sdl_gamepad_button(pad, b.button)) buttons |= b.bit;
    right_shoulder = kestu_sdl_gamepad_button(pad, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
  }
  // True only on the first held frame. The memory is written even without a pad, so a replugged
  // pad cannot repeat an old edge.
  s.next_room = right_shoulder && !memory->right_shoulder;
  memory->right_shoulder = right_shoulder;

  // touch is read unconditionally and must not be null, unlike pad.
  for (const kestu_finger& f : touch->fingers) {
    if (!f.active) continue;
    // Row 0 and KESTU_TOUCH_NONE (-1) fail the range test, so they add no bit.
    if (f.control > 0 && f.control < KESTU_TOUCH_ROWS) buttons |= kTouchButtons[f.control].bit;
    if (f.control != KESTU_TOUCH_STICK) continue;
    // A finger 0.06 to the right of where it went down gives 0.5, so x is 63. The first stick
    // finger in slot order fills each axis.
    if (x == 0) x = trunc127(std::clamp((f.x - f.start_x) / KESTU_TOUCH_STICK_REACH, -1.0f, 1.0f));
    // Reversed against the x line because touch y grows downward.
    if (y == 0) y = trunc127(std::clamp((f.start_y - f.y) / KESTU_TOUCH_STICK_REACH, -1.0f, 1.0f));
  }

  if (ui_open) {
    buttons = 0;
    x = 0;
    y = 0;
  }
  s.input.buttons = buttons;
  s.input.stick_x = x;
  s.input.stick_y = y;
  // False whenever a d-pad direction is held; otherwise true when x or y no longer equals the
  // keyboard's value.
  s.analog = !dpad && (x != keyboard.stick_x || y != keyboard.stick_y);
  return s;
}
