// Autosaves: the canonical text of every modified room, written to the hidden
// folder ".autosave" inside the world directory, without touching the room
// files, the documents' saved state or their history. Each autosave goes
// through a temporary file and a rename, so a pass cut short never leaves a
// half-written autosave in place of the last good one. An autosave is read
// back as an undoable, unsaved change of its room, or as a new room when the
// world has none of that name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/editor.h"

// One listed autosave.
struct EdAutosave {
  std::string name;    // the room name (file stem)
  std::string path;    // path of the autosave file
  bool newer = false;  // DIR/NAME.room is missing or older than the autosave
};

// The frame loop autosaves after more than this much time since the last pass.
inline constexpr uint64_t kAutosaveEveryNs = 60000000000ull;

// DIR joined with ".autosave".
std::string autosaveDir(const Editor& ed);

// ---- Writing ----
// Writes the autosave of every loaded, modified room; with at least one
// written, status becomes "autosaved N modified room(s) to .autosave (File >
// Recover)". Without a modified room nothing happens, not even the folder.
// Rooms that do not fit the writer's buffer or cannot be written are skipped
// and not counted.
void edAutosave(Editor& ed);
// The same pass without a word in the status line: run before the open world
// is replaced and when an interactive run quits, so unsaved edits stay recoverable.
void edAutosaveQuietly(Editor& ed);
// The frame loop's timer, called once per frame with the clock: after more than
// 60 s since lastAutosaveNs, lastAutosaveNs becomes now and, unless the run is
// unattended, the pass runs. lastAutosaveNs starts at 0, so the first pass
// comes 60 s after the clock started.
void edAutosaveTimer(Editor& ed, uint64_t nowNs, bool unattended);

// ---- Reading back ----
// The autosaves of the open world, ascending by name; empty when the folder is
// missing or cannot be read.
std::vector<EdAutosave> edListAutosaves(const Editor& ed);
// Reads one autosave into the world and makes its room current: an existing
// room takes it as one undoable edit step, otherwise a new room (clean, with no
// file yet) is inserted at its sorted place. False with "cannot read PATH" or
// "PATH:LINE: MESSAGE", the world unchanged. The autosave file stays.
bool edRecoverAutosave(Editor& ed, const EdAutosave& autosave, std::string& error);
// Removes the autosave folder with everything in it; errors are ignored.
void edDiscardAutosaves(Editor& ed);
