// Fixtures of the editor tests: rooms built with the editor's own placement,
// their canonical text, and editors over rooms held in memory only.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "editor/app/composition.h"
#include "editor/edit/element_edit.h"
#include "editor/editor.h"
#include "editor/files/world_io.h"
#include "editor/model/element.h"
#include "game/kestu_game.h"

namespace edtest {

inline std::unique_ptr<kestu_roomdesc> emptyRoom(const char* name = "test") {
  auto room = std::make_unique<kestu_roomdesc>();
  kestu_roomdesc_init(room.get(), name);
  return room;
}

// The editor's empty room named so (floor, two walls, spawn (0, 2)).
inline std::unique_ptr<kestu_roomdesc> plainRoom(const std::string& name) {
  auto room = std::make_unique<kestu_roomdesc>();
  edEmptyRoom(*room, name);
  return room;
}

// The palette kind of that name; the tests name only kinds that exist.
inline const KindDef& kind(const std::string& name) {
  for (const KindDef& k : kindDefs()) {
    if (name == k.name) return k;
  }
  static const KindDef none{kCollSpawn, 0, "", "", "", 0};
  ADD_FAILURE() << "no palette kind " << name;
  return none;
}

inline Ref place(kestu_roomdesc& room, const std::string& name, float x, float y, float hw = 1.0f, float hh = 1.0f) {
  return elemCreate(room, kind(name), x, y, hw, hh);
}

inline kestu_mech_desc& mech(kestu_roomdesc& room, Ref r) { return room.mechanisms[r.index]; }

inline std::string canonicalText(const kestu_roomdesc& room) {
  std::string text(kRoomTextBytes, '\0');
  text.resize(kestu_roomdesc_write(&room, text.data(), text.size()));
  return text;
}

// Reads text into a fresh record; the reader's message, empty on success.
inline std::string readRoom(const std::string& text, kestu_roomdesc& out) {
  char message[128] = {};
  int32_t line = 0;
  if (kestu_roomdesc_parse(&out, text.data(), text.size(), &line, message, sizeof message) != 0) return "";
  return message;
}

// Appends room NAME (path NAME.room, not on disk), loaded and clean.
inline void addRoom(EdWorld& world, const kestu_roomdesc& room, const std::string& name) {
  EdRoom r;
  r.name = name;
  r.path = name + ".room";
  r.loaded = true;
  r.doc.reset(room);
  world.rooms.push_back(std::move(r));
}

// An editor whose one room (not on disk) is current, loaded and clean, with a
// 400 by 300 canvas at the window's corner, the world origin at its centre, 16 px/m.
inline std::unique_ptr<Editor> editorWith(const kestu_roomdesc& room, const std::string& name = "a") {
  auto ed = std::make_unique<Editor>();
  addRoom(ed->world, room, name);
  ed->world.current = 0;
  ed->view.canvasW = 400.0f;
  ed->view.canvasH = 300.0f;
  ed->view.camX = ed->view.camY = 0.0f;
  return ed;
}

// Where the door of linkedRooms stands: centre and half extents.
struct DoorAt {
  float x, y;
  float hw = 1.0f, hh = 1.0f;
};

// Rooms a and b, the editor's empty room each, with door 1 of a at inA
// leading to b and door 1 of b at inB leading to a, appended to world.
inline void addLinkedRooms(EdWorld& world, DoorAt inA, DoorAt inB) {
  auto a = plainRoom("a"), b = plainRoom("b");
  Ref d = place(*a, "door", inA.x, inA.y, inA.hw, inA.hh);
  kestu_text_set(a->doors[d.index].to, KESTU_ROOM_NAME_SIZE, "b");
  d = place(*b, "door", inB.x, inB.y, inB.hw, inB.hh);
  kestu_text_set(b->doors[d.index].to, KESTU_ROOM_NAME_SIZE, "a");
  addRoom(world, *a, "a");
  addRoom(world, *b, "b");
}

// editorWith over the rooms of addLinkedRooms, a current.
inline std::unique_ptr<Editor> linkedRooms(DoorAt inA, DoorAt inB) {
  auto ed = std::make_unique<Editor>();
  addLinkedRooms(ed->world, inA, inB);
  ed->world.current = 0;
  ed->view.canvasW = 400.0f;
  ed->view.canvasH = 300.0f;
  ed->view.camX = ed->view.camY = 0.0f;
  return ed;
}

}  // namespace edtest
