// Fixtures of the editor tests that work on whole worlds: a fresh folder per
// test, room files written and read as text, and worlds of several rooms
// built in memory or on disk from the editor's empty room.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "editor/files/world_files.h"
#include "game/kestu_game.h"

namespace edtest {

// A fresh folder per test, removed afterwards.
struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestu_editor_XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
  std::string str() const { return path.string(); }
};

inline void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The editor's empty room named so (floor, two walls, spawn (0, 2)).
inline std::unique_ptr<kestu_roomdesc> plainRoom(const std::string& name) {
  auto room = std::make_unique<kestu_roomdesc>();
  edEmptyRoom(*room, name);
  return room;
}

inline std::string textOf(const kestu_roomdesc& room) {
  std::string text(kRoomTextBytes, '\0');
  text.resize(kestu_roomdesc_write(&room, text.data(), text.size()));
  return text;
}

// Adds a back door with that id leading to room `to`, door `door`, at (x, y), 1 by 2 m.
inline kestu_door_desc& addDoor(kestu_roomdesc& room, uint32_t id, const char* to, uint32_t door, float x = 0.0f,
                                float y = 1.0f) {
  kestu_door_desc& d = room.doors[room.door_count++];
  std::memset(&d, 0, sizeof d);
  d.id = id;
  d.pos = kpVec2{x, y};
  d.half = kpVec2{0.5f, 1.0f};
  kestu_text_set(d.to, KESTU_ROOM_NAME_SIZE, to);
  d.door = door;
  return d;
}

// An editor over rooms held in memory only (paths NAME.room relative to
// nowhere), each loaded and clean; the first is current.
inline std::unique_ptr<Editor> worldOf(const std::vector<const kestu_roomdesc*>& rooms) {
  auto ed = std::make_unique<Editor>();
  for (const kestu_roomdesc* room : rooms) {
    EdRoom r;
    r.name = room->name;
    r.path = r.name + ".room";
    r.loaded = true;
    r.doc.reset(*room);
    ed->world.rooms.push_back(std::move(r));
  }
  ed->current = rooms.empty() ? -1 : 0;
  return ed;
}

// Writes each room as DIR/NAME.room in the canonical text.
inline void writeWorld(const TempFolder& dir, const std::vector<const kestu_roomdesc*>& rooms) {
  for (const kestu_roomdesc* room : rooms) writeFile(dir / (std::string(room->name) + ".room"), textOf(*room));
}

}  // namespace edtest
