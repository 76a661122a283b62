// Fixtures of the editor tests that work on files: a fresh folder per test,
// files written and read as text, and worlds of several rooms on disk built
// from the editor's empty room.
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

#include "editor_test_support.h"
#include "platform/files.h"
#include "editor/app/composition.h"
#include "editor/app/open_world.h"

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

// While one lives, every temporary file of a replace is first asked for as
// PATH.tmp.AAAAAA, so a test can make one impossible by planting a folder there.
struct PredictableTemporaries {
  PredictableTemporaries() {
    plat_file_set_name_source([](void* bytes, size_t size) {
      std::memset(bytes, 0, size);
      return true;
    });
  }
  ~PredictableTemporaries() { plat_file_set_name_source(nullptr); }
  PredictableTemporaries(const PredictableTemporaries&) = delete;
  PredictableTemporaries& operator=(const PredictableTemporaries&) = delete;
  static std::string of(const std::string& path) { return path + ".tmp.AAAAAA"; }
};

// Whether a replace left a temporary file in the folder.
inline bool leftTemporaries(const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().find(".tmp.") != std::string::npos) return true;
  }
  return false;
}

inline void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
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

// Writes each room as DIR/NAME.room in the canonical text.
inline void writeWorld(const TempFolder& dir, const std::vector<const kestu_roomdesc*>& rooms) {
  for (const kestu_roomdesc* room : rooms) writeFile(dir / (std::string(room->name) + ".room"), canonicalText(*room));
}

// Rooms a, b and c, the editor's empty room each, written to a fresh folder
// and opened; a is current.
struct OpenWorld {
  TempFolder dir;
  std::unique_ptr<Editor> owner = std::make_unique<Editor>();
  Editor& ed = *owner;
  OpenWorld() {
    auto a = plainRoom("a"), b = plainRoom("b"), c = plainRoom("c");
    writeWorld(dir, {a.get(), b.get(), c.get()});
    EXPECT_TRUE(edLoadWorld(ed, dir.str()));
  }
  Document& doc(const std::string& name) { return ed.world.rooms[edRoomIndexByName(ed.world, name)].doc; }
};

}  // namespace edtest
