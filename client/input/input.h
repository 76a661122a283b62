// One player input a frame from the keyboard, the first gamepad and the touch
// fingers. The keyboard wins over the gamepad and both over a touch stick,
// axis by axis; buttons from all three are OR'd. The keys are the shared
// keyboard map's (shell/keyboard_map.h), as in the editor's play mode.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "client/input/touch.h"
#include "game/foundation/record.h"

struct kestu_gamepad;

// What the last frame's sampling remembers.
struct kestu_input_memory {
  bool right_shoulder;  // held in the previous frame
};

struct kestu_input_sample {
  kestu_input input;  // player 1
  bool analog;        // the stick came from the gamepad's stick or a finger
  bool next_room;     // the right shoulder went down this frame
};

// keys: one byte per scancode (shell/devices.h); pad: the open gamepad or
// null. With ui_open (the character panel or the menu) buttons and stick are zero.
kestu_input_sample kestu_input_read(const uint8_t* keys, const kestu_gamepad* pad, const kestu_touch* touch,
                                    bool ui_open, kestu_input_memory* memory);
