/*
 * Tests how kestu_input_read folds a keyboard state array, an optional gamepad, touch fingers and
 * an open-interface flag into one sample of stick, buttons, analog flag and next_room. Keys builds
 * the scancode array, and Pad injects a fake gamepad through the adapter before opening it. The
 * sample helper gives each read a fresh kestu_input_memory, so it only shows single frames. Tests
 * of the right shoulder's edge share one memory across reads instead.
 */
#include "client/input/input.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <initializer_list>

#include "shell/devices.h"

namespace {

// A zeroed array of every scancode, with each held key set to 1, shaped like SDL's keyboard state.
struct Keys {
  uint8_t state[SDL_NUM_SCANCODES] = {};
  Keys(std::initializer_list<SDL_Scancode> held) {
    for (SDL_Scancode s : held) state[s] = 1;
  }
};

// A pretend gamepad opened through the adapter, as the frame loop opens one.
class Pad {
 public:
  // The fake must be injected before opening slot 0, or there is no pad to open.
  Pad() {
    kestu_sdl_gamepads_inject(&fake_, 1);
    pad_ = kestu_sdl_gamepad_open(0);
  }
  // Closes first, then clears the injection so that a later test sees no gamepad.
  ~Pad() {
    kestu_sdl_gamepad_close(pad_);
    kestu_sdl_gamepads_inject(nullptr, 0);
  }
  // The raw SDL axis values are read by the next kestu_input_read, because fake_ stays alive for
  // as long as the Pad does.
  void axes(int16_t x, int16_t y) {
    fake_.axes[SDL_CONTROLLER_AXIS_LEFTX] = x;
    fake_.axes[SDL_CONTROLLER_AXIS_LEFTY] = y;
  }
  void button(SDL_GameControllerButton b, bool held) { fake_.buttons[b] = held; }
  const kestu_gamepad* get() const { return pad_; }

 private:
  kestu_fake_gamepad fake_ = {7, {}, {}};
  kestu_gamepad* pad_;
};

kestu_input_sample sample(const Keys& keys, const kestu_gamepad* pad = nullptr, const kestu_touch* touch = nullptr,
                          bool ui_open = false) {
  // Static and zeroed, so every call without touch passes a valid table with no fingers instead of
  // null.
  static const kestu_touch kNoFingers = {};
  kestu_input_memory memory = {};
  return kestu_input_read(keys.state, pad, touch ? touch : &kNoFingers, ui_open, &memory);
}

TEST(InputTest, KeyboardStickAndButtons) {
  struct Case {
    Keys keys;
    int x, y;
    uint8_t buttons;
  };
  // Opposite keys do not cancel: A with D gives +127, and W with S gives -127.
  const Case cases[] = {
      {{SDL_SCANCODE_A}, -127, 0, 0},
      {{SDL_SCANCODE_A, SDL_SCANCODE_D}, 127, 0, 0},
      {{SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_UP}, 127, 127, 0},
      {{SDL_SCANCODE_W, SDL_SCANCODE_S}, 0, -127, 0},
      {{SDL_SCANCODE_SPACE, SDL_SCANCODE_E, SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_3}, 0, 0, 0x7C},
  };
  for (const Case& c : cases) {
    const kestu_input_sample s = sample(c.keys);
    EXPECT_EQ(s.input.player, 1u);
    EXPECT_EQ(s.input.stick_x, c.x);
    EXPECT_EQ(s.input.stick_y, c.y);
    EXPECT_EQ(s.input.buttons, c.buttons);
    EXPECT_FALSE(s.analog);
  }
}

TEST(InputTest, GamepadFillsTheAxesTheKeyboardLeavesAtRest) {
  Pad pad;
  struct Case {
    Keys keys;
    int16_t ax, ay;
    int x, y;
    bool analog;
  };
  // Axes are divided by 32767 and scaled to 127, then truncated: 16384 gives 0.5 × 127 = 63.5,
  // which becomes 63. Then -32768 lies just past -1 and is held at -127.
  const Case cases[] = {
      {{}, 4915, 0, 0, 0, false},                          // 0.15: inside the dead zone
      {{}, 16384, -16384, 63, 63, true},                   // 0.5 right, 0.5 up (SDL's y grows down)
      {{}, -32768, 32767, -127, -127, true},               // the full negative axis is just below -1
      {{SDL_SCANCODE_A}, 32767, -32767, -127, 127, true},  // the keyboard keeps x, the pad gives y
  };
  for (const Case& c : cases) {
    pad.axes(c.ax, c.ay);
    const kestu_input_sample s = sample(c.keys, pad.get());
    EXPECT_EQ(s.input.stick_x, c.x) << c.ax;
    EXPECT_EQ(s.input.stick_y, c.y) << c.ay;
    EXPECT_EQ(s.analog, c.analog) << c.ax;
  }
}

TEST(InputTest, DpadOverridesTheStickAndIsNotAnalog) {
  Pad pad;
  pad.axes(-20000, 20000);
  pad.button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
  const kestu_input_sample s = sample({}, pad.get());
  EXPECT_EQ(s.input.stick_x, 127);
  EXPECT_EQ(s.input.stick_y, -77);  // trunc(-20000 / 32767 * 127)
  EXPECT_FALSE(s.analog);
}

// Each face or shoulder button sets one bit. Each one is released before the next is pressed, so
// every read shows a single bit.
TEST(InputTest, GamepadButtonsByPositionAndTheRightShoulderOnlyOnItsFirstFrame) {
  Pad pad;
  const SDL_GameControllerButton buttons[] = {SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_X, SDL_CONTROLLER_BUTTON_Y,
                                              SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_LEFTSHOULDER};
  const uint8_t bits[] = {0x04, 0x08, 0x10, 0x20, 0x40};
  for (int i = 0; i < 5; ++i) {
    pad.button(buttons[i], true);
    EXPECT_EQ(sample({}, pad.get()).input.buttons, bits[i]);
    pad.button(buttons[i], false);
  }
  const Keys none({});
  const kestu_touch touch = {};
  kestu_input_memory memory = {};
  // The shared memory records the previous frame, so a held shoulder gives next_room only on the
  // frame it goes down.
  pad.button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
  EXPECT_TRUE(kestu_input_read(none.state, pad.get(), &touch, false, &memory).next_room);
  EXPECT_FALSE(kestu_input_read(none.state, pad.get(), &touch, false, &memory).next_room);
  pad.button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, false);
  EXPECT_FALSE(kestu_input_read(none.state, pad.get(), &touch, false, &memory).next_room);
  pad.button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
  EXPECT_TRUE(kestu_input_read(none.state, pad.get(), &touch, false, &memory).next_room);
}

// The finger moves from (0.2, 0.7) by dx and dy, with dy subtracted because screen y grows
// downward while the stick's y grows upward.
kestu_finger stick_finger(float dx, float dy) { return {1, 0.2f, 0.7f, 0.2f + dx, 0.7f - dy, KESTU_TOUCH_STICK, 1}; }

TEST(InputTest, TouchStickAndButtons) {
  struct Case {
    kestu_finger first, second;
    Keys keys;
    int x, y;
    uint8_t buttons;
  };
  // An offset of 0.06 gives 63 and 0.24 is held at 127. With two stick fingers, x comes from slot
  // 0 and y from slot 1, which gives 127.
  const Case cases[] = {
      {stick_finger(0.24f, 0.0f), {}, {}, 127, 0, 0},
      {stick_finger(0.06f, -0.06f), {}, {}, 63, -63, 0},
      {stick_finger(-0.06f, 0.0f), stick_finger(0.2f, 0.2f), {}, -63, 127, 0},  // lower slot wins x
      {stick_finger(0.2f, 0.2f), {}, {SDL_SCANCODE_A}, -127, 127, 0},           // keyboard wins
      {{2, 0.9f, 0.8f, 0.9f, 0.8f, 1, 1}, {3, 0.9f, 0.5f, 0.9f, 0.5f, 3, 1}, {}, 0, 0, 0x14},
  };
  for (const Case& c : cases) {
    kestu_touch touch = {};
    touch.fingers[0] = c.first;
    touch.fingers[1] = c.second;
    const kestu_input_sample s = sample(c.keys, nullptr, &touch);
    EXPECT_EQ(s.input.stick_x, c.x);
    EXPECT_EQ(s.input.stick_y, c.y);
    EXPECT_EQ(s.input.buttons, c.buttons);
    // Analog is expected exactly when the stick differs from what the keyboard alone would give.
    EXPECT_EQ(s.analog, c.x != (c.keys.state[SDL_SCANCODE_A] ? -127 : 0) || c.y != 0);
  }
}

TEST(InputTest, AnOpenPanelOrMenuSendsNothing) {
  kestu_touch touch = {};
  touch.fingers[0] = {2, 0.9f, 0.8f, 0.9f, 0.8f, 1, 1};
  const kestu_input_sample s = sample({SDL_SCANCODE_SPACE, SDL_SCANCODE_D}, nullptr, &touch, true);
  EXPECT_EQ(s.input.buttons, 0);
  EXPECT_EQ(s.input.stick_x, 0);
  EXPECT_EQ(s.input.stick_y, 0);
}

}  // namespace
