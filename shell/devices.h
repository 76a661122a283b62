// Keyboard and gamepad state for the programs, read through here rather than
// from SDL directly: under the dummy video driver there are no devices and
// pushed events do not change SDL's key state, so tests inject both. Events
// (text, clicks, fingers, device hot-plug) still come from SDL's queue, where
// tests push them.
#pragma once

#include <SDL.h>

#include <cstdint>

// ---- Keyboard ----
// One byte per SDL scancode (SDL_NUM_SCANCODES of them), 1 while held. Valid
// until the next event pump or injection.
const uint8_t* kestu_sdl_keyboard();

// ---- Gamepads ----
// An open gamepad; opened and closed by the caller.
struct kestu_gamepad;
// Opens the gamepad at a device index (SDL_CONTROLLERDEVICEADDED's which);
// null when it cannot be opened.
kestu_gamepad* kestu_sdl_gamepad_open(int device_index);
// Null is ignored.
void kestu_sdl_gamepad_close(kestu_gamepad* pad);
// The instance id that SDL_CONTROLLERDEVICEREMOVED names.
int32_t kestu_sdl_gamepad_id(const kestu_gamepad* pad);
bool kestu_sdl_gamepad_button(const kestu_gamepad* pad, SDL_GameControllerButton button);
// -32768 to 32767.
int16_t kestu_sdl_gamepad_axis(const kestu_gamepad* pad, SDL_GameControllerAxis axis);

// ---- Test seam ----
// While set, the keyboard state is this array of SDL_NUM_SCANCODES bytes;
// null restores SDL's. Not owned; it must outlive the setting.
void kestu_sdl_keyboard_inject(const uint8_t* state);

// A pretend gamepad whose state the test writes between frames.
struct kestu_fake_gamepad {
  int32_t id;  // instance id
  uint8_t buttons[SDL_CONTROLLER_BUTTON_MAX];
  int16_t axes[SDL_CONTROLLER_AXIS_MAX];
};
// While set, device index i opens pads[i] (indices past count open nothing);
// null restores SDL's devices. Not owned; the pads must outlive every gamepad
// opened from them.
void kestu_sdl_gamepads_inject(const kestu_fake_gamepad* pads, int count);
