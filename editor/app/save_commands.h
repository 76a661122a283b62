// The save commands of the File menu and their shortcuts: the current room,
// or every modified room and the world file. A room the room tool would refuse
// (its text would not load again, or its mechanisms do not link) is not saved;
// the autosave still keeps it. The outcome goes to the status line.
#pragma once

#include "editor/app/composition.h"

// Saves the current loaded room; "saved PATH" or "SAVE FAILED: ...".
void saveCurrent(Editor& ed);
// Saves each modified loaded room in order, then the world file when it
// changed: "saved N file(s)". The first failure stops it; rooms saved before stay saved.
void saveAll(Editor& ed);
// Saves the world file; "saved PATH" or "SAVE FAILED: ...".
void saveWorld(Editor& ed);
