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

std::string autosaveDir(const Editor& ed) { return (fs::path(ed.world.dir) / ".autosave").string(); }

EdAutosavePass edAutosave(Editor& ed, bool silent) {
  EdAutosavePass pass;
  const bool any = std::any_of(ed.world.rooms.begin(), ed.world.rooms.end(),
                               [](const EdRoom& r) { return r.loaded && r.doc.dirty; });
  if (!any) return pass;
  std::error_code ec;
  const std::string dir = autosaveDir(ed);
  fs::create_directories(dir, ec);
  std::vector<char> text(kRoomTextBytes);
  int written = 0;
  std::string error, firstError;
  for (const EdRoom& r : ed.world.rooms) {
    if (!r.loaded || !r.doc.dirty) continue;
    const size_t n = kestu_roomdesc_write(&r.doc.room, text.data(), text.size());
    if (n == 0) {
      ++pass.failed;
      continue;
    }
    if (edWriteReplacing((fs::path(dir) / (r.name + ".room")).string(), text.data(), n, false, error)) {
      ++written;
    } else {
      ++pass.failed;
      if (firstError.empty()) firstError = error;
    }
  }
  pass.written = written;
  pass.error = firstError;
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
