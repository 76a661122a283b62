#include "editor/files/save_commands.h"

#include <string>

#include "editor/checks/room_checks.h"
#include "editor/files/world_files.h"

namespace {

// Runs the checks on room index afresh; true when its text would not load.
bool wouldNotLoad(Editor& ed, int index) {
  const int current = ed.current;
  ed.current = index;
  ed.problemsRoom = -1;
  edValidate(ed);
  ed.current = current;
  ed.problemsRoom = -1;
  return edWouldNotLoad(ed);
}

}  // namespace

void saveCurrent(Editor& ed) {
  EdRoom* room = edCurrent(ed);
  if (!room || !room->loaded) return;
  if (wouldNotLoad(ed, ed.current)) {
    ed.status = "NOT SAVED: the room would not load (see Problems)";
    ed.showProblems = true;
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
    if (wouldNotLoad(ed, static_cast<int>(i))) {
      ed.status = "NOT SAVED: " + room.name + " would not load (see Problems)";
      ed.showProblems = true;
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
