// The editor record and its composed operations. The editor is its parts:
// the open world, the view, play, its own files, the canvas tool, the
// windows and the Problems, each with its own header and operations, and
// the record is their sum. The rule:
// a part's operations take only that part; the record stands above its parts.
// The record is created once by the program (program/) and seen only by it,
// by app/ and by the frame in ui/ that wires the parts together; what one
// part's outcome means for another (a start of play makes its room current
// and empties the selection) is done here.
#pragma once

#include <cstdint>
#include <string>

#include "editor/checks/problems.h"
#include "editor/editor.h"
#include "editor/files/autosave.h"
#include "editor/files/editor_files.h"
#include "editor/play/play_mode.h"
#include "editor/edit/tool_state.h"
#include "editor/app/window_flags.h"
#include "editor/view/framing.h"

struct Editor {
  EdWorld world;        // the open world and its current room
  EdView view;          // the canvas and its camera
  EdPlay play;          // the running room
  EdFiles files;        // settings and autosave
  EdCanvasTool canvas;  // pointer, tool, selection, press and measure line
  EdWindows windows;    // which windows show, and the quit state
  EdProblems problems;  // the Problems list of the current room
  std::string status;   // status line; most operations report here
};

// ---- Rooms ----
// Makes the room current and frames it. Choosing another room empties the
// selection and ends the canvas press (closing any drag open on the room left).
// An index outside the room list does nothing.
void edSelectRoom(EdWorld& world, EdCanvasTool& canvas, EdView& view, int index);

// ---- Play ----
// Starts (or restarts) play in room index as edPlayStart of the play part
// does; a start ends the canvas press (closing any drag open on the current
// room) and makes the room current with nothing selected; a room that does
// not build shows the Problems.
void edPlayStart(Editor& ed, int index, float x, float y, bool atSpawn);
// One frame of play; a door that was used makes its room current and frames it.
void edPlayFrame(Editor& ed, uint64_t nowNs, bool keyboard);

// ---- Autosaves ----
// Reads an autosave back (edReadAutosave) and makes its room current; play
// follows a room list that grew. False with the reader's error.
bool edRecoverAutosave(Editor& ed, const EdAutosave& a, std::string& error);
