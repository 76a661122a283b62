// The open world: the directory, one EdRoom with its Document per room
// file, the world description and which room is current, with their lookups
// and the text helpers of the files. It stands at the bottom of the editor
// and includes none of its parts.
//
// The editor is its parts, and the record is their sum. The rule:
// a part's operations take only that part; the record stands above its parts.
// The world here, the view (view/), play (play/), the editor's files (files/),
// the canvas tool (tools/), the windows (ui/) and the Problems (checks/) each
// have their own header and operations; the record that holds them all and
// the operations that change more than one part are in app/, seen only by
// app/ and by the frame in ui/ that wires the parts together.
//
// Rooms are named by index or by name and never kept by address across an
// operation that can insert, erase or re-sort them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editor/document/document.h"
#include "editor/model/element.h"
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
  int32_t current = -1;          // index into rooms, -1 none

  EdWorld();
};

// ---- Rooms ----

// The current room (also one that failed to load), or null.
EdRoom* edCurrent(EdWorld& world);
const EdRoom* edCurrent(const EdWorld& world);
// The current room's document when that room loaded, else null. Every editing operation starts here.
Document* edDoc(EdWorld& world);
const Document* edDoc(const EdWorld& world);
// Inserts the room at its sorted place and returns its index; current stays on its room.
int edInsertRoom(EdWorld& world, EdRoom&& room);
// Index of the room named exactly so, or -1.
int edRoomIndexByName(const EdWorld& world, const std::string& name);
// The world's start room, 0 when no room has that name, -1 without rooms.
int edStartRoom(const EdWorld& world);
// Whether a loaded room or the world description holds edits not yet written.
bool edUnsavedWork(const EdWorld& world);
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
void edRoomMapPos(EdWorld& world, int index, float& x, float& y);
// Moves the room's card; a changed position dirties the world. A room without
// an entry (the layout is full) or an equal position changes nothing.
void edSetRoomMapPos(EdWorld& world, int index, float x, float y);
// The name a room's layout entry carries: its first 15 characters. Every
// lookup, rename and removal of a layout entry matches by this name, so a
// longer file stem finds its own entry.
std::string edLayoutName(const std::string& roomName);
// The default map position of room index: the grid of four columns, or below
// the lowest card when the world file had a layout.
void edDefaultMapPos(const EdWorld& world, int index, float& x, float& y);
