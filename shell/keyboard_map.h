// The keyboard map of the windowed programs: which keys push the stick and
// which set which button. The client and the editor's play mode read the
// keyboard through this one table, so the same keys send the same bytes in
// both. Keys are SDL scancodes, and a keyboard state is one byte per
// scancode, 1 while held, as the program shell gives it (shell/devices.h).
#pragma once

#include <SDL_scancode.h>

#include <cstdint>

#include "game/foundation/record.h"

// One key: a stick key sets one axis to full, a button key ORs its bit.
struct kestu_key_row {
  SDL_Scancode key;
  int8_t stick_x;
  int8_t stick_y;
  uint8_t button;
};

// Applied in order, so that of two held keys on one axis the later row wins:
// right over left, down over up.
inline constexpr kestu_key_row KESTU_KEYBOARD_MAP[] = {
    {SDL_SCANCODE_A, -127, 0, 0},
    {SDL_SCANCODE_LEFT, -127, 0, 0},
    {SDL_SCANCODE_D, 127, 0, 0},
    {SDL_SCANCODE_RIGHT, 127, 0, 0},
    {SDL_SCANCODE_W, 0, 127, 0},
    {SDL_SCANCODE_UP, 0, 127, 0},
    {SDL_SCANCODE_S, 0, -127, 0},
    {SDL_SCANCODE_DOWN, 0, -127, 0},
    {SDL_SCANCODE_SPACE, 0, 0, KESTU_BUTTON_JUMP},
    {SDL_SCANCODE_E, 0, 0, KESTU_BUTTON_USE},
    {SDL_SCANCODE_1, 0, 0, KESTU_BUTTON_ATTACK},
    {SDL_SCANCODE_2, 0, 0, KESTU_BUTTON_GUARD},
    {SDL_SCANCODE_3, 0, 0, KESTU_BUTTON_KEY3},
};

// The box key. Play mode in the editor holds it as the spawn button; the
// client takes it as a game key that asks for one box a press.
inline constexpr SDL_Scancode KESTU_KEY_BOX = SDL_SCANCODE_B;

// The stick and buttons of the held keys, for player 0 (the caller names the
// player). keys: SDL_NUM_SCANCODES bytes.
kestu_input kestu_keyboard_input(const uint8_t* keys);
