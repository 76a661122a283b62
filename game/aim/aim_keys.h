// The aim keys: the logic that turns a held aim button into a turning aim
// direction written into an input's stick bytes, shared by the client and the
// editor's play mode. The stick bytes are sent as input, but the server never
// recomputes the aim, so the trigonometry here is the C++ library's and this
// is a library of its own beside the game core, outside the simulation.
#pragma once

#include <cstdint>

struct kestu_input;

// One per input source, owned by the caller and zeroed at start.
struct kestu_aim_keys {
  uint8_t active;  // the aim button was held on the last call
  float angle;     // radians, -pi exclusive to pi inclusive
  float turning;   // seconds the keys have been turning the aim
};

// Updates the aim from one input. Without the aim button (the attack bit)
// the state goes inactive and the input is left alone. While it is held: in stick mode a
// stick pushed past 50 sets the angle directly and the input is left alone;
// in keys mode the stick holds the keys' direction, the aim turns towards it
// at 60 degrees a second rising to 240 after 0.4 s, and the input's stick is
// overwritten with the aim direction. dt is the time step in seconds.
void kestu_aim_keys_apply(kestu_aim_keys* state, kestu_input* input, int facing, bool stick_mode, float dt);
