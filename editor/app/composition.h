// The editor's composed operations: those that change more than one part of
// the record. A part's operations take only that part; the record stands
// above its parts, and what one part's outcome means for another (a start of
// play makes its room current and empties the selection) is done here.
#pragma once

#include <cstdint>

#include "editor/editor.h"

// ---- Play ----
// Starts (or restarts) play in room index as edPlayStart of the play part
// does; a start ends the canvas press (closing any drag open on the current
// room) and makes the room current with nothing selected; a room that does
// not build shows the Problems.
void edPlayStart(Editor& ed, int index, float x, float y, bool atSpawn);
// One frame of play; a door that was used makes its room current and frames it.
void edPlayFrame(Editor& ed, uint64_t nowNs, bool keyboard);
