// The use button held back after a door. A player who went through a door
// still holds the use button on arrival, and the new room counts a held
// button as newly pressed on its first tick, which would send the player
// straight back. After a door the use bit is left out until the button has
// been seen released once. The client learns of a door from its session's
// transfers, the editor's play mode from the door it follows.
#pragma once

struct kestu_input;

struct kestu_use_hold {
  bool holding;  // a door was gone through and the use button not yet seen released
};

// A door was gone through.
void kestu_use_hold_door(kestu_use_hold* hold);
// Clears the input's use bit while holding; an input without it ends the hold.
void kestu_use_hold_apply(kestu_use_hold* hold, kestu_input* input);
