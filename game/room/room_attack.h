// Internal to the room; not part of game/kestu_game.h.
// Attacks: shots (a ray, then a dart when it hits nothing), strikes at the
// nearest player within reach and aim, and the judging of darts after the
// physics step. Each records its impacts in the room's ring.
#pragma once

#include "game/room/room_internal.h"

// A released shot along the character's aim.
void room_shoot(kestu_room* room, const kestu_player& player);
// A strike along the character's aim.
void room_strike(kestu_room* room, const kestu_player& player);
// After the physics step: darts that touched something hit and go; the rest
// age and go at the end of their life.
void room_judge_darts(kestu_room* room);
