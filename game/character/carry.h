// Carrying: lifting a body over the carrier's head on a weld joint, and
// throwing it along the stick or putting it down beside the carrier. The
// room decides when; the client's prediction calls the same functions. The
// joint handle lives in the caller's player place.
#pragma once

#include <cstdint>

#include "game/description/roomdesc.h"
#include "physics/kp.h"

// Stick y below this puts the load down instead of throwing it.
inline constexpr int KESTU_CARRY_PUT_DOWN_STICK = -64;

// Destroys any joint the handle names, moves the carried body over the
// carrier's head with the carrier's rotation and velocity, and welds it there.
void kestu_carry_hold(kpWorldId world, kpBodyId carrier, kpBodyId carried, const kestu_player_tuning* tuning,
                      kpJointId* carry_joint);
// Destroys the joint if it is valid; the handle is cleared either way.
void kestu_carry_release(kpJointId* carry_joint);
// Releases, then throws the body along the stick (straight up for a stick
// near rest) at the tuning's throw speed plus the carrier's velocity, or puts
// it down on the facing side when the stick is pressed well down.
void kestu_carry_throw(kpBodyId carrier, kpBodyId carried, kpJointId* carry_joint, const kestu_player_tuning* tuning,
                       int facing, int stick_x, int stick_y);
// Height above the carrier's centre at which the body is held.
float kestu_carry_hold_y(const kestu_player_tuning* tuning, kpBodyId body);
