#include "editor/files/autosave.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "editor/files/world_io.h"
#include "game/kestu_game.h"
#include "platform/folders.h"

namespace {

// A world folder comes from elsewhere (git and tar keep links): a .autosave
// that is a link or no folder is refused, so that no autosave lands outside
// the world. False with the reason.
bool autosaveFolder(const std::string& dir, std::string& error) {
  const int made = plat_folder_make(dir.c_str(), PLAT_MAKE_WITH_PARENTS);
  switch (plat_path_look(dir.c_str(), false).kind) {
    case PLAT_PATH_FOLDER:
      return true;
    case PLAT_PATH_LINK:
      error = dir + ": a symbolic link, not a folder";
      return false;
    case PLAT_PATH_NONE:
      error = "cannot make " + dir + ": " + std::strerror(made);
      return false;
    default:
      error = dir + ": not a folder";
      return false;
  }
}

// Writes each loaded, modified room into dir; counts what was written and what
// failed in pass, with the first failure's reason.
void writeAutosaves(const EdWorld& world, const std::string& dir, EdAutosavePass& pass) {
  std::vector<char> text(kRoomTextBytes);
  std::string error;
  for (const EdRoom& r : world.rooms) {
    if (!r.loaded || !r.doc.dirty) continue;
    const size_t n = kestu_roomdesc_write(&r.doc.room, text.data(), text.size());
    if (n == 0) {
      ++pass.failed;
      continue;
    }
    // A link planted at NAME.room is replaced by the autosave, never written through.
    if (edWriteReplacing(plat_path_join(dir, r.name + ".room"), text.data(), n, {.follow_link = false}, error)) {
      ++pass.written;
    } else {
      ++pass.failed;
      if (pass.error.empty()) pass.error = error;
    }
  }
}

// A room and its autosave are compared only when both times are known.
bool hasTime(const plat_path_status& status) {
  return status.kind == PLAT_PATH_FILE || status.kind == PLAT_PATH_FOLDER;
}

}  // namespace

std::string autosaveDir(const EdWorld& world) { return plat_path_join(world.dir, ".autosave"); }

EdAutosavePass edAutosave(EdFiles& files, const EdWorld& world, std::string& status, bool silent) {
  EdAutosavePass pass;
  const int modified = int(
      std::count_if(world.rooms.begin(), world.rooms.end(), [](const EdRoom& r) { return r.loaded && r.doc.dirty; }));
  if (modified == 0) return pass;
  const std::string dir = autosaveDir(world);
  if (autosaveFolder(dir, pass.error)) {
    writeAutosaves(world, dir, pass);
  } else {
    pass.failed = modified;
  }
  const std::string& firstError = pass.error;
  const int written = pass.written;
  if (silent) return pass;
  // A failing autosave is said once, not every minute over the user's own status.
  if (!firstError.empty()) {
    if (firstError != files.autosaveError) status = "AUTOSAVE FAILED: " + firstError;
    files.autosaveError = firstError;
    return pass;
  }
  files.autosaveError.clear();
  if (written > 0) {
    status = "autosaved " + std::to_string(written) + " modified room(s) to .autosave (File > Recover)";
  }
  return pass;
}

std::vector<EdAutosave> edListAutosaves(const EdWorld& world) {
  std::vector<EdAutosave> list;
  const std::string dir = autosaveDir(world);
  // What a link in the folder's place leads to is not the world's.
  if (plat_path_look(dir.c_str(), false).kind != PLAT_PATH_FOLDER) return list;
  std::vector<plat_folder_entry> entries;
  plat_folder_list(dir.c_str(), &entries);
  for (const plat_folder_entry& e : entries) {
    if (plat_path_extension(e.name) != ".room") continue;
    EdAutosave a{plat_path_stem(e.name), plat_path_join(dir, e.name), true};
    const plat_path_status room = plat_path_look(plat_path_join(world.dir, a.name + ".room").c_str());
    const plat_path_status save = plat_path_look(a.path.c_str());
    if (hasTime(room) && hasTime(save)) a.newer = room.modified_ns < save.modified_ns;
    list.push_back(std::move(a));
  }
  std::sort(list.begin(), list.end(), [](const EdAutosave& a, const EdAutosave& b) { return a.name < b.name; });
  return list;
}

int edReadAutosave(EdWorld& world, const EdAutosave& a, bool& added, std::string& error) {
  added = false;
  auto parsed = std::make_unique<kestu_roomdesc>();
  if (!edReadRoomFile(a.path, *parsed, error)) return -1;
  int index = edRoomIndexByName(world, a.name);
  if (index >= 0) {
    EdRoom& r = world.rooms[index];
    r.doc.beginEdit();
    std::memcpy(&r.doc.room, parsed.get(), sizeof r.doc.room);
    r.doc.changed();
    r.loaded = true;
    r.error.clear();
  } else {
    EdRoom r;
    r.name = a.name;
    r.path = plat_path_join(world.dir, a.name + ".room");
    r.loaded = true;
    r.doc.reset(*parsed);
    r.doc.beginEdit();
    // No file holds it yet: it is modified until saved, so "Save all" writes it.
    r.doc.saved.reset();
    r.doc.changed();
    index = edInsertRoom(world, std::move(r));
    added = true;
  }
  return index;
}

void edDiscardAutosaves(const EdWorld& world) { plat_folder_remove_all(autosaveDir(world).c_str()); }
