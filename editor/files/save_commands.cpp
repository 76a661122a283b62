#include "editor/files/save_commands.h"

#include <string>

#include "editor/files/world_files.h"

void saveCurrent(Editor& ed) {
  EdRoom* room = edCurrent(ed);
  if (!room || !room->loaded) return;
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
