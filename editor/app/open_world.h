// Opening a world into the editor and writing its world file. Opening
// replaces the whole open world: unsaved rooms of the old one are autosaved
// first, play stops, and nothing of the old world stays current, selected or
// pressed. The world's files themselves are files/world_io.h.
#pragma once

#include <string>

#include "editor/app/composition.h"

// ---- Worlds ----
// Opens DIR as the editor's world: its .room files in name order, each loaded
// (a room that fails stays listed with its error), and "world.json" when there
// is one; the start room becomes current. False only when DIR cannot be
// listed (missing, not a folder, not readable): error becomes "cannot read
// DIR: REASON" in the system's words and the open world stays as it was; an
// editor with no world open yet gets the empty world with that message.
bool edLoadWorld(Editor& ed, const std::string& dir, std::string& error);
bool edLoadWorld(Editor& ed, const std::string& dir);
// Completes the map layout and writes "world.json". A world file that did not
// load is kept first as "world.json~" (a copy that fails stops the save), and
// the world's message says so; one that loaded gets no backup. Layout entries
// added stay also when writing fails.
bool edSaveWorld(Editor& ed, std::string& error);
