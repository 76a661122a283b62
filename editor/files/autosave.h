// Autosaves: every minute of an interactive run the modified rooms are
// written in canonical form to DIR/.autosave/NAME.room, without touching the
// room files or the documents' saved state. The user can list them, read one
// back (an undoable, unsaved change, or a new room) and discard them all.
#pragma once

#include <string>
#include <vector>

#include "editor/editor.h"
#include "editor/files/editor_files.h"

struct EdAutosave {
  std::string name;  // the room name (file stem)
  std::string path;  // the autosave file
  bool newer;        // DIR/NAME.room is missing or older than the autosave
};

// DIR/".autosave".
std::string autosaveDir(const EdWorld& world);
// What one autosave pass did.
struct EdAutosavePass {
  int written = 0;    // modified rooms autosaved
  int failed = 0;     // modified rooms not autosaved
  std::string error;  // the first failure's reason, empty when none was given
};
// Writes every loaded, modified room of the world; says how many in status unless
// silent or none was written. Each goes through a temporary file and a rename
// that replaces a link at its name rather than follow it; one that fails does
// not count, and the first failure's reason shows in the status line once
// ("AUTOSAVE FAILED: ..."), again only when it changes. A .autosave that is a
// link or no folder is written into by no pass ("DIR/.autosave: a symbolic
// link, not a folder", "DIR/.autosave: not a folder").
EdAutosavePass edAutosave(EdFiles& files, const EdWorld& world, std::string& status, bool silent = false);
// The autosaves of the open world in name order; empty when there are none
// or .autosave is no folder of its own.
std::vector<EdAutosave> edListAutosaves(const EdWorld& world);
// Reads one back into its room (one undo step) or as a new room at its sorted
// place (added), modified until saved; returns the room's index, or -1 with
// "cannot read PATH" or PATH:LINE: MESSAGE in error and the world untouched.
// Making it current is the composition's (edRecoverAutosave).
int edReadAutosave(EdWorld& world, const EdAutosave& a, bool& added, std::string& error);
// Removes the autosave directory; errors are ignored.
void edDiscardAutosaves(const EdWorld& world);
