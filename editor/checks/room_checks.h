// The checks of the current room behind the Problems panel and the save
// commands: errors that keep the room from loading or linking, and warnings
// about what will behave surprisingly when it runs. The list is cached by
// room index and document version; set the list's room to -1 to force a run.
#pragma once

#include "editor/checks/problems.h"
#include "editor/editor.h"

// Brings the Problems list up to date for the world's current room: emptied
// without a current room; for a room that did not load, its load error alone.
void edValidate(EdProblems& problems, const EdWorld& world);
