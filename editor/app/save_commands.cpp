#include "editor/app/save_commands.h"

#include <string>

#include "editor/app/composition.h"
#include "editor/app/open_world.h"
#include "editor/files/world_io.h"
#include "game/kestu_game.h"

namespace {

// Saves the room, or says why not: a room the room tool would refuse is left
// unwritten, with the reason in the status and the Problems panel shown.
bool save(Editor& ed, EdRoom& room, const std::string& subject) {
  std::string error;
  EdRefusal refusal;
  if (edSaveRoom(room, error, &refusal)) return true;
  if (refusal == EdRefusal::none) {
    ed.status = "SAVE FAILED: " + error;
  } else {
    const std::string why = refusal == EdRefusal::wouldNotLoad ? " would not load" : ": " + error;
    ed.status = "NOT SAVED: " + subject + why + " (see Problems)";
    ed.windows.showProblems = true;
  }
  return false;
}

}  // namespace

void saveCurrent(Editor& ed) {
  EdRoom* room = edCurrent(ed.world);
  if (!room || !room->loaded) return;
  ed.problems.room = -1;  // the Problems list is looked at afresh
  if (save(ed, *room, "the room")) ed.status = "saved " + room->path;
}

void saveAll(Editor& ed) {
  int saved = 0;
  for (size_t i = 0; i < ed.world.rooms.size(); ++i) {
    EdRoom& room = ed.world.rooms[i];
    if (!room.loaded || !room.doc.dirty) continue;
    if (!save(ed, room, room.name)) return;
    ++saved;
  }
  if (ed.world.dirty) {
    std::string error;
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
