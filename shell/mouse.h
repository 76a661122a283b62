// The pointer's state for the programs, read through here rather than from
// SDL directly: under the dummy video driver there is no mouse and pushed
// events do not move SDL's pointer, so tests inject it. Mouse events still
// come from SDL's queue (or straight from the test).
#pragma once

#include <cstdint>

// Where the pointer is, in window pixels, and which buttons are held.
struct kestu_mouse_state {
  int x;
  int y;
  uint32_t buttons;  // SDL_BUTTON_LMASK and the like
};

kestu_mouse_state kestu_sdl_mouse();

// ---- Test seam ----
// While set, the pointer reads *state; null restores SDL's. Not owned; it
// must outlive the setting.
void kestu_sdl_mouse_inject(const kestu_mouse_state* state);
