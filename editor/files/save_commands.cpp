#include "editor/files/save_commands.h"

#include <memory>
#include <string>
#include <vector>

#include "editor/files/world_files.h"
#include "game/kestu_game.h"

namespace {

// Why the room tool would refuse the room's text, as it follows the room's
// name in the status, or empty when it takes it: " would not load" for the
// reader's refusal, ": mechanism N: MESSAGE" for the link check's. A room too
// large for the writer's buffer is left to the save, which says so.
std::string refusal(const EdRoom& room) {
  std::vector<char> text(kRoomTextBytes);
  const size_t n = kestu_roomdesc_write(&room.doc.room, text.data(), text.size());
  if (n == 0) return {};
  auto back = std::make_unique<kestu_roomdesc>();
  kestu_roomdesc_refusal why;
  if (kestu_roomdesc_accept(back.get(), text.data(), n, &why)) return {};
  if (why.mechanism < 0) return " would not load";
  return ": mechanism " + std::to_string(why.mechanism) + ": " + why.message;
}

// The status of a refused room; the Problems panel lists the reason.
void refuse(Editor& ed, const std::string& subject, const std::string& why) {
  ed.status = "NOT SAVED: " + subject + why + " (see Problems)";
  ed.showProblems = true;
}

}  // namespace

void saveCurrent(Editor& ed) {
  EdRoom* room = edCurrent(ed);
  if (!room || !room->loaded) return;
  ed.problemsRoom = -1;  // the Problems list is looked at afresh
  if (const std::string why = refusal(*room); !why.empty()) {
    refuse(ed, "the room", why);
    return;
  }
  std::string error;
  if (edSaveRoom(*room, error)) {
    ed.status = "saved " + room->path;
  } else {
    ed.status = "SAVE FAILED: " + error;
  }
}

void saveAll(Editor& ed) {
  int saved = 0;
  std::string error;
  for (size_t i = 0; i < ed.world.rooms.size(); ++i) {
    EdRoom& room = ed.world.rooms[i];
    if (!room.loaded || !room.doc.dirty) continue;
    if (const std::string why = refusal(room); !why.empty()) {
      refuse(ed, room.name, why);
      return;
    }
    if (!edSaveRoom(room, error)) {
      ed.status = "SAVE FAILED: " + error;
      return;
    }
    ++saved;
  }
  if (ed.world.dirty) {
    if (!edSaveWorld(ed, error)) {
      ed.status = "SAVE FAILED: " + error;
      return;
    }
    ++saved;
  }
  ed.status = "saved " + std::to_string(saved) + " file(s)";
}

void saveWorld(Editor& ed) {
  std::string error;
  ed.status = edSaveWorld(ed, error) ? "saved " + ed.world.worldPath : "SAVE FAILED: " + error;
}
