// Internal to the editor's room operations: adding a room to the sorted room list.
#pragma once

#include "editor/editor.h"

// Inserts the room before the first room whose name is not smaller; current
// moves up by one when it was at or after that place, and play mode finds its
// room again. Returns the new room's index.
int edInsertRoom(Editor& ed, EdRoom&& room);
