// Tests of the keyboard map both windowed programs read and of the latch that
// keeps a press shorter than a frame for one tick.
#include "shell/key_latch.h"
#include "shell/keyboard_map.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

struct Keys {
  uint8_t state[SDL_NUM_SCANCODES] = {};
  Keys(std::initializer_list<SDL_Scancode> held) {
    for (SDL_Scancode s : held) state[s] = 1;
  }
};

TEST(KeyboardTest, TheMapGivesTheStickAndTheButtons) {
  struct Case {
    const char* name;
    Keys keys;
    int x, y;
    uint8_t buttons;
  };
  const Case cases[] = {
      {"left", {SDL_SCANCODE_A}, -127, 0, 0},
      {"right wins over left", {SDL_SCANCODE_A, SDL_SCANCODE_D}, 127, 0, 0},
      {"arrows", {SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_UP}, 127, 127, 0},
      {"down wins over up", {SDL_SCANCODE_W, SDL_SCANCODE_S}, 0, -127, 0},
      {"the buttons", {SDL_SCANCODE_SPACE, SDL_SCANCODE_E, SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_3}, 0, 0, 0x7C},
      {"the box key is no button of the map", {KESTU_KEY_BOX}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const kestu_input in = kestu_keyboard_input(c.keys.state);
    EXPECT_EQ(in.player, 0u) << c.name;
    EXPECT_EQ(in.stick_x, c.x) << c.name;
    EXPECT_EQ(in.stick_y, c.y) << c.name;
    EXPECT_EQ(in.buttons, c.buttons) << c.name;
  }
}

// A key pressed and released between two frames is not in the state the frame
// samples; its event keeps it for the next tick only.
TEST(KeyboardTest, APressBetweenFramesCountsForOneTick) {
  kestu_key_latch latch = {};
  const Keys up({});
  uint8_t merged[SDL_NUM_SCANCODES];
  kestu_key_latch_press(&latch, SDL_SCANCODE_SPACE);
  kestu_key_latch_press(&latch, SDL_SCANCODE_A);
  kestu_key_latch_press(&latch, -1);
  kestu_key_latch_press(&latch, SDL_NUM_SCANCODES);
  kestu_key_latch_merge(&latch, up.state, merged);
  kestu_input in = kestu_keyboard_input(merged);
  EXPECT_EQ(in.buttons, KESTU_BUTTON_JUMP);
  EXPECT_EQ(in.stick_x, -127);
  kestu_key_latch_spend(&latch);
  kestu_key_latch_merge(&latch, up.state, merged);
  in = kestu_keyboard_input(merged);
  EXPECT_EQ(in.buttons, 0) << "spent once a tick took it";
  EXPECT_EQ(in.stick_x, 0);
  const Keys held({SDL_SCANCODE_D});
  kestu_key_latch_merge(&latch, held.state, merged);
  EXPECT_EQ(kestu_keyboard_input(merged).stick_x, 127) << "what is held stays held";
}

}  // namespace
