// How a room's mechanisms fit together (unique ids, triggers and relay inputs
// that name an emitter, platforms with a path), checked after reading, and the
// lookup of a door by its id. Messages are fixed texts owned by the library.
#pragma once

#include <cstdint>

#include "game/description/roomdesc.h"

// The first door whose id equals id, or null.
const kestu_door_desc* kestu_roomdesc_door(const kestu_roomdesc* desc, uint32_t id);
// The first link problem of mechanism `index`, or null (also for an index
// outside the mechanism count).
const char* kestu_roomdesc_check_at(const kestu_roomdesc* desc, int32_t index);
// The first problem over all mechanisms in order, with its mechanism's index
// in *index; or null with -1. index may be null.
const char* kestu_roomdesc_check(const kestu_roomdesc* desc, int32_t* index);
