/*
 * Keeps one byte per scancode for presses seen as events, ORs them into a sampled keyboard state,
 * and clears them all once a tick has used them.
 */
#include "shell/key_latch.h"

#include <algorithm>
#include <iterator>

void kestu_key_latch_press(kestu_key_latch* latch, int scancode) {
  if (scancode > SDL_SCANCODE_UNKNOWN && scancode < SDL_NUM_SCANCODES) latch->pressed[scancode] = 1;
}

void kestu_key_latch_merge(const kestu_key_latch* latch, const uint8_t* keys, uint8_t* out) {
  for (int i = 0; i < SDL_NUM_SCANCODES; ++i) out[i] = keys[i] || latch->pressed[i] ? 1 : 0;
}

void kestu_key_latch_spend(kestu_key_latch* latch) {
  std::fill(std::begin(latch->pressed), std::end(latch->pressed), 0);
}
