// One player input a frame from the keyboard, the first gamepad and the touch
// fingers. The keyboard wins over the gamepad and both over a touch stick,
// axis by axis; buttons from all three are OR'd.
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

// ---- Presses shorter than a frame ----
// The keyboard state shows only what is held when a frame samples it, so a
// key pressed and released between two frames would be lost. A press seen as
// an event stays latched until a tick has taken an input that held it.
struct kestu_key_latch {
  uint8_t pressed[SDL_NUM_SCANCODES];
};
// A first press (not a repeat); scancodes out of range are ignored.
void kestu_key_latch_press(kestu_key_latch* latch, int scancode);
// The keyboard state with every latched key held, into out (SDL_NUM_SCANCODES bytes).
void kestu_key_latch_merge(const kestu_key_latch* latch, const uint8_t* keys, uint8_t* out);
// A tick has taken the input: the latched presses are spent.
void kestu_key_latch_spend(kestu_key_latch* latch);

// ---- Use held back after a transfer ----
// A player who went through a door still holds the use button on arrival,
// and the new room counts a held button as newly pressed on the first tick,
// which would send the player straight back. After a transfer the use bit is
// left out until the button has been seen released once.
struct kestu_use_hold {
  bool holding;
  uint64_t transfers;  // the transfer count last seen
};
// transfers: the session's transfer count so far (0 offline and after a
// session ended). Clears the input's use bit while holding.
void kestu_use_hold_apply(kestu_use_hold* hold, uint64_t transfers, kestu_input* input);
