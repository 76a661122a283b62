// The editor's whole state: one Editor record, created once by the program
// and passed by reference to every editor operation. Its first member is the
// open world (the directory, one EdRoom with its Document per room file, the
// world description); then the parts the view, play mode and the editor's
// own files each own (EdView, EdPlay, EdFiles), handed alone to code that
// needs no more; the rest is window, tool and Problems state. Rooms are named by index or by name and never kept by
// address across an operation that can insert, erase or re-sort them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editor/document/document.h"
#include "editor/files/editor_files.h"
#include "editor/model/element.h"
#include "editor/play/play_mode.h"
#include "editor/view/framing.h"
#include "game/formats/world_format.h"

// ---- The open world ----

// One room file of the world. Movable, not copyable: moving hands over the
// document's history and snapshots.
struct EdRoom {
  std::string path;  // DIR/NAME.room as built from the listing or from DIR and the name
  std::string name;  // the file stem; unique within the world
  Document doc;
  bool loaded = false;  // when false doc holds nothing usable
  std::string error;    // why loading failed

  EdRoom() = default;
  EdRoom(EdRoom&&) noexcept = default;
  EdRoom& operator=(EdRoom&&) noexcept = default;
};

struct EdWorld {
  std::string dir;               // as the caller gave it
  std::vector<EdRoom> rooms;     // ascending byte-wise order of name after every operation
  std::string message;           // the world load message, empty for none
  kestu_worlddesc desc;          // zeroed until a world is opened
  std::string worldPath;         // DIR/"world.json"
  bool worldFileRead = false;    // read and parsed at load, or written since
  uint32_t fileLayoutCount = 0;  // map entries "world.json" held at load: picks the default placement
  bool dirty = false;            // desc changed since it was last written

  EdWorld();
};

// ---- Shared editor types ----

enum ToolMode : int32_t { kToolSelect = 0, kToolPlace = 1, kToolMeasure = 2 };

// Canvas press states of Editor::drag.
enum DragState : int32_t {
  kDragNone = 0,
  kDragPressed = 1,
  kDragMove = 2,
  kDragHandle = 3,
  kDragBox = 4,
  kDragPlace = 5,
  kDragMeasure = 6,
};

// One entry of the Problems list.
struct Problem {
  uint32_t warning = 0;  // 0 error, 1 warning
  std::string message;
  Ref ref;            // the element, or none (statics, -1)
  int32_t room = -1;  // index of the room the checks ran on
};

// ---- The editor record ----

struct Editor {
  EdWorld world;
  int32_t current = -1;  // index into world.rooms, -1 none

  EdView view;    // the canvas and its camera
  EdPlay play;    // the running room
  EdFiles files;  // settings and autosave

  // Windows
  bool showRooms = true;
  bool showPalette = true;
  bool showInspector = true;
  bool showOutline = true;
  bool showRoomPanel = false;
  bool showProblems = true;
  bool showHelp = false;
  bool showDemo = false;
  bool showMap = false;
  bool showWorld = false;
  std::string status;  // status line; most operations report here
  bool quit = false;
  bool quitAsked = false;  // the user asked to quit: done once no unsaved work stands in the way

  // Canvas and tools
  bool mouseInCanvas = false;
  float mouseX = 0.0f, mouseY = 0.0f;  // world metres
  bool panning = false;
  ToolMode tool = kToolSelect;
  int32_t placeKind = -1;  // palette row the place tool places, -1 none
  std::vector<Ref> selection;
  Ref hover;
  int32_t drag = kDragNone;              // DragState
  float pressX = 0.0f, pressY = 0.0f;    // world metres
  float pressSX = 0.0f, pressSY = 0.0f;  // window pixels
  float dragX = 0.0f, dragY = 0.0f;      // world metres
  Ref pressRef;
  int32_t dragHandle = -1;
  bool additive = false;  // Shift held at the press
  std::string clipboard;  // last clipboard text the editor produced

  // Problems
  std::vector<Problem> problems;
  int32_t problemsRoom = -1;  // -1 forces a recomputation
  int32_t problemsVersion = -1;
  bool selectionChanged = false;

  // Measure tool
  bool measuring = false;
  float measureX0 = 0.0f, measureY0 = 0.0f, measureX1 = 0.0f, measureY1 = 0.0f;
};

// ---- Rooms ----

// The current room (also one that failed to load), or null.
EdRoom* edCurrent(Editor& ed);
const EdRoom* edCurrent(const Editor& ed);
// The current room's document when that room loaded, else null. Every editing operation starts here.
Document* edDoc(Editor& ed);
// Makes the room current and frames it. Choosing another room empties the
// selection and ends the canvas press (closing any drag open on the room left).
// An index outside the room list does nothing.
void edSelectRoom(Editor& ed, int index);
// Frames the current loaded room; without one the camera stays as it is.
void edFrameRoom(Editor& ed);
// Frames the selection, or the current loaded room when nothing is selected.
void edFrameSelection(Editor& ed);
// Inserts the room at its sorted place and returns its index; current stays on its room.
int edInsertRoom(Editor& ed, EdRoom&& room);
// Index of the room named exactly so, or -1.
int edRoomIndexByName(const EdWorld& world, const std::string& name);
// The world's start room, 0 when no room has that name, -1 without rooms.
int edStartRoom(const Editor& ed);
// Whether a loaded room or the world description holds edits not yet written.
bool edUnsavedWork(const Editor& ed);
// Ends the canvas press: the press fields go back to their defaults.
void edResetPress(Editor& ed);
// The text of a fixed-size name or note field, which need not hold a terminator.
std::string edFieldText(const char* field, size_t size);
// The writers' replacements, applied in place to a text field of that size:
// a byte below 0x20 becomes a space, a double quote an apostrophe, a
// backslash a forward slash. The reader takes no escapes, so the file can
// hold nothing else.
void edAsFileText(char* field, size_t size);
// The same for one character.
unsigned edFileChar(unsigned c);

// ---- World map ----

// The room's map card position; a room without a layout entry gets its default
// place and an entry (when fewer than 128 exist) without dirtying the world.
void edRoomMapPos(Editor& ed, int index, float& x, float& y);
// Moves the room's card; a changed position dirties the world. A room without
// an entry (the layout is full) or an equal position changes nothing.
void edSetRoomMapPos(Editor& ed, int index, float x, float y);
// The name a room's layout entry carries: its first 15 characters. Every
// lookup, rename and removal of a layout entry matches by this name, so a
// longer file stem finds its own entry.
std::string edLayoutName(const std::string& roomName);
// The default map position of room index: the grid of four columns, or below
// the lowest card when the world file had a layout.
void edDefaultMapPos(const Editor& ed, int index, float& x, float& y);
