#include "editor/files/autosave.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "editor/files/world_files.h"
#include "editor/play/play_mode.h"
#include "editor/view/framing.h"
#include "game/kestu_game.h"

namespace fs = std::filesystem;

namespace {

// A world folder comes from elsewhere (git and tar keep links): a .autosave
// that is a link or no folder is refused, so that no autosave lands outside
// the world. False with the reason.
bool autosaveFolder(const std::string& dir, std::string& error) {
  std::error_code made, looked;
  fs::create_directories(dir, made);
  switch (fs::symlink_status(dir, looked).type()) {
    case fs::file_type::directory:
      return true;
    case fs::file_type::symlink:
      error = dir + ": a symbolic link, not a folder";
      return false;
    case fs::file_type::not_found:
      error = "cannot make " + dir + ": " + made.message();
      return false;
    default:
      error = dir + ": not a folder";
      return false;
  }
}

// Writes each loaded, modified room into dir; counts what was written and what
// failed in pass, with the first failure's reason.
void writeAutosaves(const Editor& ed, const std::string& dir, EdAutosavePass& pass) {
  std::vector<char> text(kRoomTextBytes);
  std::string error;
  for (const EdRoom& r : ed.world.rooms) {
    if (!r.loaded || !r.doc.dirty) continue;
    const size_t n = kestu_roomdesc_write(&r.doc.room, text.data(), text.size());
    if (n == 0) {
      ++pass.failed;
      continue;
    }
    // A link planted at NAME.room is replaced by the autosave, never written through.
    if (edWriteReplacing((fs::path(dir) / (r.name + ".room")).string(), text.data(), n, {.follow_link = false},
                         error)) {
      ++pass.written;
    } else {
      ++pass.failed;
      if (pass.error.empty()) pass.error = error;
    }
  }
}

}  // namespace

std::string autosaveDir(const Editor& ed) { return (fs::path(ed.world.dir) / ".autosave").string(); }

EdAutosavePass edAutosave(Editor& ed, bool silent) {
  EdAutosavePass pass;
  const int modified = int(std::count_if(ed.world.rooms.begin(), ed.world.rooms.end(),
                                         [](const EdRoom& r) { return r.loaded && r.doc.dirty; }));
  if (modified == 0) return pass;
  const std::string dir = autosaveDir(ed);
  if (autosaveFolder(dir, pass.error)) {
    writeAutosaves(ed, dir, pass);
  } else {
    pass.failed = modified;
  }
  const std::string& firstError = pass.error;
  const int written = pass.written;
  if (silent) return pass;
  // A failing autosave is said once, not every minute over the user's own status.
  if (!firstError.empty()) {
    if (firstError != ed.autosaveError) ed.status = "AUTOSAVE FAILED: " + firstError;
    ed.autosaveError = firstError;
    return pass;
  }
  ed.autosaveError.clear();
  if (written > 0) {
    ed.status = "autosaved " + std::to_string(written) + " modified room(s) to .autosave (File > Recover)";
  }
  return pass;
}

std::vector<EdAutosave> edListAutosaves(const Editor& ed) {
  std::vector<EdAutosave> list;
  std::error_code ec;
  // What a link in the folder's place leads to is not the world's.
  if (fs::symlink_status(autosaveDir(ed), ec).type() != fs::file_type::directory) return list;
  for (fs::directory_iterator it(autosaveDir(ed), ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path p = it->path();
    if (p.extension() != ".room") continue;
    EdAutosave a{p.stem().string(), p.string(), true};
    const fs::path room = fs::path(ed.world.dir) / (a.name + ".room");
    std::error_code e1, e2;
    const auto roomTime = fs::last_write_time(room, e1);
    const auto saveTime = fs::last_write_time(p, e2);
    if (!e1 && !e2) a.newer = roomTime < saveTime;
    list.push_back(std::move(a));
  }
  std::sort(list.begin(), list.end(), [](const EdAutosave& a, const EdAutosave& b) { return a.name < b.name; });
  return list;
}

bool edRecoverAutosave(Editor& ed, const EdAutosave& a, std::string& error) {
  auto parsed = std::make_unique<kestu_roomdesc>();
  if (!edReadRoomFile(a.path, *parsed, error)) return false;
  int index = edRoomIndexByName(ed, a.name);
  if (index >= 0) {
    EdRoom& r = ed.world.rooms[index];
    r.doc.beginEdit();
    std::memcpy(&r.doc.room, parsed.get(), sizeof r.doc.room);
    r.doc.changed();
    r.loaded = true;
    r.error.clear();
  } else {
    EdRoom r;
    r.name = a.name;
    r.path = (fs::path(ed.world.dir) / (a.name + ".room")).string();
    r.loaded = true;
    r.doc.reset(*parsed);
    r.doc.beginEdit();
    // No file holds it yet: it is modified until saved, so "Save all" writes it.
    r.doc.saved.reset();
    r.doc.changed();
    index = edInsertRoom(ed, std::move(r));
    edPlayFollowRooms(ed);
  }
  ed.problemsRoom = -1;
  edSelectRoom(ed, index);
  return true;
}

void edDiscardAutosaves(Editor& ed) {
  std::error_code ec;
  fs::remove_all(autosaveDir(ed), ec);
}
