/*
 * Puts the keyboard state and game controllers behind a seam that tests fill with a key array and
 * fake pads. A kestu_gamepad opened while fakes are injected points at its fake and never touches
 * SDL; one opened otherwise owns an SDL controller. Each query checks which kind the pad holds,
 * not the current injection.
 */
#include "shell/devices.h"

struct kestu_gamepad {
  SDL_GameController* controller;  // owned; null for a pretend pad
  const kestu_fake_gamepad* fake;  // not owned
};

namespace {

const uint8_t* injected_keys = nullptr;             // not owned
const kestu_fake_gamepad* injected_pads = nullptr;  // not owned
int injected_pad_count = 0;

}  // namespace

const uint8_t* kestu_sdl_keyboard() {
  if (injected_keys) return injected_keys;
  return SDL_GetKeyboardState(nullptr);
}

kestu_gamepad* kestu_sdl_gamepad_open(int device_index) {
  if (injected_pads) {
    if (device_index < 0 || device_index >= injected_pad_count) return nullptr;
    // Points into the injected array, so the pad reads whatever the test writes there between
    // frames.
    return new kestu_gamepad{nullptr, &injected_pads[device_index]};
  }
  SDL_GameController* controller = SDL_GameControllerOpen(device_index);
  if (!controller) return nullptr;
  return new kestu_gamepad{controller, nullptr};
}

void kestu_sdl_gamepad_close(kestu_gamepad* pad) {
  if (!pad) return;
  if (pad->controller) SDL_GameControllerClose(pad->controller);
  delete pad;
}

int32_t kestu_sdl_gamepad_id(const kestu_gamepad* pad) {
  if (pad->fake) return pad->fake->id;
  return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad->controller));
}

bool kestu_sdl_gamepad_button(const kestu_gamepad* pad, SDL_GameControllerButton button) {
  // Buttons out of range read as released rather than indexing past the fake's array or reaching
  // SDL.
  if (button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return false;
  if (pad->fake) return pad->fake->buttons[button] != 0;
  return SDL_GameControllerGetButton(pad->controller, button) != 0;
}

int16_t kestu_sdl_gamepad_axis(const kestu_gamepad* pad, SDL_GameControllerAxis axis) {
  if (axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return 0;
  if (pad->fake) return pad->fake->axes[axis];
  return SDL_GameControllerGetAxis(pad->controller, axis);
}

void kestu_sdl_keyboard_inject(const uint8_t* state) { injected_keys = state; }

void kestu_sdl_gamepads_inject(const kestu_fake_gamepad* pads, int count) {
  injected_pads = pads;
  // The count is kept only with an array, so restoring SDL's devices also zeroes it.
  injected_pad_count = pads ? count : 0;
}
