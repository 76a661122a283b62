// Presses shorter than a frame. The keyboard state shows only what is held
// when a frame samples it, so a key pressed and released between two frames
// would be lost. A press seen as an event stays latched until a tick has taken
// an input that held it; the keyboard map (shell/keyboard_map.h) then reads
// the merged state.
#pragma once

#include <SDL_scancode.h>

#include <cstdint>

struct kestu_key_latch {
  uint8_t pressed[SDL_NUM_SCANCODES];
};
// A first press (not a repeat); scancodes out of range are ignored.
void kestu_key_latch_press(kestu_key_latch* latch, int scancode);
// The keyboard state with every latched key held, into out (SDL_NUM_SCANCODES bytes).
void kestu_key_latch_merge(const kestu_key_latch* latch, const uint8_t* keys, uint8_t* out);
// A tick has taken the input (or the keys are no input now): the latched presses are spent.
void kestu_key_latch_spend(kestu_key_latch* latch);
