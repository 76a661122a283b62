/*
 * Turns a held-key array into one input by walking the map in order: later stick rows overwrite
 * earlier ones, and buttons accumulate.
 */
#include "shell/keyboard_map.h"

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
