// The world map and the World settings panel. The map shows every room as a
// card at its layout position and every door as a slot on its card's edge,
// with a curve to the door it leads to; cards are dragged into place, a drag
// from a slot to another card connects that door, and the context menu and
// dialogs reach room management and the world's start and template.
#pragma once

#include "editor/ui/world_map.h"

struct Editor;

// The button "save world" ("save world *" while the world is modified); true
// in the frame it was pressed, when the caller writes the world file.
bool edSaveWorldButton(const EdWorld& world);

// One call per frame each; both return at once while hidden. The caller
// places the Map's window (shell.h: edMapRect).
void edMapPanel(Editor& ed, EdMap& map);
void edWorldPanel(Editor& ed);
