/*
 * Strips the use bit from each input after a door until one input arrives without it, which ends
 * the hold.
 */
#include "shell/use_hold.h"

#include "game/foundation/record.h"

void kestu_use_hold_door(kestu_use_hold* hold) { hold->holding = true; }

void kestu_use_hold_apply(kestu_use_hold* hold, kestu_input* input) {
  if (!hold->holding) return;
  if (input->buttons & KESTU_BUTTON_USE)
    input->buttons &= static_cast<uint8_t>(~KESTU_BUTTON_USE);
  else
    hold->holding = false;
}
