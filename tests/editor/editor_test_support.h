// Fixtures of the editor tests: rooms built with the editor's own placement.
#pragma once

#include <cstring>
#include <memory>
#include <string>

#include "editor/edit/element_edit.h"
#include "editor/model/element.h"

namespace edtest {

inline std::unique_ptr<kestu_roomdesc> emptyRoom(const char* name = "test") {
  auto room = std::make_unique<kestu_roomdesc>();
  kestu_roomdesc_init(room.get(), name);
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

}  // namespace edtest

#include "editor/files/world_files.h"
#include "game/kestu_game.h"

namespace edtest {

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

}  // namespace edtest
