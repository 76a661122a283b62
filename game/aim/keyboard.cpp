/*
 * Builds an input from a keyboard state array indexed by scancode and holds a latch of presses.
 * Each held map row ORs in its button, and a later held row overwrites a stick axis. Calls go
 * press, then merge (a key pressed and released before the read still shows as held), then spend,
 * which clears the latch.
 */
#include "game/aim/keyboard.h"

#include <algorithm>
#include <iterator>

kestu_input kestu_keyboard_input(const uint8_t* keys) {
  kestu_input input = {};
  for (const kestu_key_row& row : KESTU_KEYBOARD_MAP) {
    if (!keys[row.key]) continue;
    if (row.stick_x != 0) input.stick_x = row.stick_x;
    if (row.stick_y != 0) input.stick_y = row.stick_y;
    input.buttons |= row.button;
  }
  return input;
}

void kestu_key_latch_press(kestu_key_latch* latch, int scancode) {
  // Scancode 0 and anything outside the table are ignored.
  if (scancode > SDL_SCANCODE_UNKNOWN && scancode < SDL_NUM_SCANCODES) latch->pressed[scancode] = 1;
}

void kestu_key_latch_merge(const kestu_key_latch* latch, const uint8_t* keys, uint8_t* out) {
  for (int i = 0; i < SDL_NUM_SCANCODES; ++i) out[i] = keys[i] || latch->pressed[i] ? 1 : 0;
}

void kestu_key_latch_spend(kestu_key_latch* latch) {
  std::fill(std::begin(latch->pressed), std::end(latch->pressed), 0);
}
