/*
 * Returns the pointer's position and held buttons from SDL, or a copy of the test's injected state
 * while one is set.
 */
#include "shell/mouse.h"

#include <SDL.h>

namespace {

const kestu_mouse_state* injected_mouse = nullptr;  // not owned

}  // namespace

kestu_mouse_state kestu_sdl_mouse() {
  if (injected_mouse) return *injected_mouse;
  kestu_mouse_state s{};
  s.buttons = SDL_GetMouseState(&s.x, &s.y);
  return s;
}

void kestu_sdl_mouse_inject(const kestu_mouse_state* state) { injected_mouse = state; }
