// New rooms from the template, renames, deletes, and the listings of the
// template library and of the worlds beside the open one.
#include "editor/files/room_management.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "editor/files/room_list.h"
#include "editor/files/world_files.h"
#include "editor/play/play_mode.h"
#include "game/kestu_game.h"

namespace fs = std::filesystem;

namespace {

// Reads a room-name field up to its full size, so a name without a terminator is still read within
// its bounds.
std::string text(const char* field) { return std::string(field, strnlen(field, KESTU_ROOM_NAME_SIZE)); }

std::string roomPath(const Editor& ed, const std::string& name) {
  return (fs::path(ed.world.dir) / (name + ".room")).string();
}

// The folder that holds the world directory: the parent of the normalised
// directory, "." when it has none.
fs::path besideWorld(const std::string& dir) {
  // Example: worlds/alpha/ loses its trailing separator and gives worlds; alpha alone has no
  // parent and gives the current folder.
  fs::path p = fs::path(dir).lexically_normal();
  if (p.has_parent_path() && p.filename().empty()) p = p.parent_path();  // a trailing separator
  fs::path parent = p.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

bool hasRoomFile(const fs::path& dir) {
  std::error_code ec;
  // A listing error ends the scan and counts as no room file.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".room") return true;
  }
  return false;
}

// The world's template room: a loaded room of that name (unsaved edits
// included), else a library file of that stem that reads whole. False
// without one.
bool templateContent(const Editor& ed, kestu_roomdesc& out) {
  // A loaded room wins so its unsaved edits are used. In the library the first file of that stem
  // decides: one that cannot be read or does not read to its last byte gives false without trying
  // others.
  const std::string t = text(ed.world.desc.template_room);
  const int i = edRoomIndexByName(ed, t);
  if (i >= 0 && ed.world.rooms[i].loaded) {
    std::memcpy(&out, &ed.world.rooms[i].doc.room, sizeof out);
    return true;
  }
  if (t.empty()) return false;
  for (const std::string& path : edTemplates(ed)) {
    if (fs::path(path).stem() != t) continue;
    std::vector<char> bytes;
    if (!readFile(path, bytes) || bytes.empty()) return false;
    auto read = std::make_unique<kestu_roomdesc>();
    std::memset(read.get(), 0, sizeof *read);
    if (kestu_roomdesc_read(read.get(), bytes.data(), bytes.size()) != bytes.size()) return false;
    std::memcpy(&out, read.get(), sizeof out);
    return true;
  }
  return false;
}

// True means refused, with error set.
bool refuseName(const Editor& ed, const std::string& name, std::string& error) {
  if (!edRoomNameValid(name)) {
    error = kRoomNameRule;
    return true;
  }
  if (edRoomIndexByName(ed, name) >= 0) {
    error = "a room called " + name + " exists";
    return true;
  }
  return false;
}

// Every loaded door to `from` now leads to `to`, one edit step per room that had one.
void followRenameIntoDoors(Editor& ed, const std::string& from, const std::string& to) {
  for (EdRoom& r : ed.world.rooms) {
    if (!r.loaded) continue;
    kestu_roomdesc& d = r.doc.room;
    bool stepped = false;
    for (int k = 0; k < d.door_count; ++k) {
      if (text(d.doors[k].to) != from) continue;
      // The edit step opens just before the first change in a room, and changed closes it only for
      // rooms that had a match; unloaded rooms keep the old name in their files.
      if (!stepped) r.doc.beginEdit();
      stepped = true;
      kestu_text_set(d.doors[k].to, KESTU_ROOM_NAME_SIZE, to.c_str());
    }
    if (stepped) r.doc.changed();
  }
}

void renameInWorld(kestu_worlddesc& w, const std::string& from, const std::string& to) {
  if (text(w.start_room) == from) kestu_text_set(w.start_room, KESTU_ROOM_NAME_SIZE, to.c_str());
  if (text(w.template_room) == from) kestu_text_set(w.template_room, KESTU_ROOM_NAME_SIZE, to.c_str());
  const std::string entry = edLayoutName(from);
  // Layout entries are matched by the truncated name, since that is what they hold.
  for (int i = 0; i < w.layout_count && i < KESTU_MAX_WORLD_ROOMS; ++i) {
    if (text(w.layout[i].name) == entry) kestu_text_set(w.layout[i].name, KESTU_ROOM_NAME_SIZE, to.c_str());
  }
}

void removeFromWorld(kestu_worlddesc& w, const std::string& name) {
  const std::string entry = edLayoutName(name);
  for (int i = 0; i < w.layout_count && i < KESTU_MAX_WORLD_ROOMS; ++i) {
    if (text(w.layout[i].name) != entry) continue;
    // Later entries move down one: with five entries and i at 1, entries 2 to 4 move to 1 to 3,
    // the count drops to 4 and slot 4 is cleared. Only the first match is removed.
    std::memmove(&w.layout[i], &w.layout[i + 1], sizeof w.layout[0] * static_cast<size_t>(w.layout_count - i - 1));
    --w.layout_count;
    std::memset(&w.layout[w.layout_count], 0, sizeof w.layout[0]);
    break;
  }
  // Start and template names are compared whole, not truncated.
  if (text(w.start_room) == name) std::memset(w.start_room, 0, sizeof w.start_room);
  if (text(w.template_room) == name) std::memset(w.template_room, 0, sizeof w.template_room);
}

}  // namespace

bool edNewRoom(Editor& ed, const std::string& name, std::string& error) {
  if (refuseName(ed, name, error)) return false;
  auto content = std::make_unique<kestu_roomdesc>();
  std::memset(content.get(), 0, sizeof *content);
  // A template copy keeps its content but takes the new name and loses notes and doors; without a
  // template the built-in empty room is used.
  if (templateContent(ed, *content)) {
    kestu_text_set(content->name, KESTU_ROOM_NAME_SIZE, name.c_str());
    std::memset(content->notes, 0, sizeof content->notes);
    content->door_count = 0;
    std::memset(content->doors, 0, sizeof content->doors);
  } else {
    edEmptyRoom(*content, name);
  }
  EdRoom r;
  r.name = name;
  r.path = roomPath(ed, name);
  r.loaded = true;
  r.doc.reset(*content);
  r.doc.changed();
  // The file is written before the room joins the list, so a failed save leaves the world
  // unchanged.
  if (!edSaveRoom(r, error)) return false;
  const int at = edInsertRoom(ed, std::move(r));
  ed.problemsRoom = -1;
  float x, y;
  // Gives the new room a layout entry; edRoomMapPos does not dirty the world, so it is dirtied
  // here.
  edRoomMapPos(ed, at, x, y);
  ed.world.dirty = true;
  edSelectRoom(ed, at);
  return true;
}

bool edRenameRoom(Editor& ed, int index, const std::string& newName, std::string& error) {
  if (index < 0 || static_cast<size_t>(index) >= ed.world.rooms.size()) return false;
  if (refuseName(ed, newName, error)) return false;
  const std::string newPath = roomPath(ed, newName);
  std::error_code ec;
  // A rename replaces what it lands on: a NEW.room made since the world was opened would be lost.
  if (fs::exists(fs::symlink_status(newPath, ec))) {
    error = "a room called " + newName + " exists";
    return false;
  }
  EdRoom& r = ed.world.rooms[index];
  const std::string oldName = r.name;
  // The file moves first; if that fails nothing else has changed.
  fs::rename(r.path, newPath, ec);
  if (ec) {
    error = "cannot rename " + r.path + ": " + ec.message();
    return false;
  }
  // The current room is remembered by name because the sort below can move every index.
  const EdRoom* cur = edCurrent(ed);
  std::string currentName = cur ? cur->name : std::string();
  if (cur == &r) currentName = newName;
  r.path = newPath;
  r.name = newName;
  if (r.loaded) {
    r.doc.beginEdit();
    kestu_text_set(r.doc.room.name, KESTU_ROOM_NAME_SIZE, newName.c_str());
    r.doc.changed();
  }
  followRenameIntoDoors(ed, oldName, newName);
  renameInWorld(ed.world.desc, oldName, newName);
  ed.world.dirty = true;
  if (ed.playName == oldName) ed.playName = newName;
  std::stable_sort(ed.world.rooms.begin(), ed.world.rooms.end(),
                   [](const EdRoom& a, const EdRoom& b) { return a.name < b.name; });
  ed.current = currentName.empty() ? -1 : edRoomIndexByName(ed, currentName);
  ed.problemsRoom = -1;
  edPlayFollowRooms(ed);
  return true;
}

bool edDeleteRoom(Editor& ed, int index, std::string& error) {
  if (index < 0 || static_cast<size_t>(index) >= ed.world.rooms.size()) return false;
  const EdRoom& r = ed.world.rooms[index];
  std::error_code ec;
  fs::remove(r.path, ec);  // a file already gone is no error
  if (ec) {
    error = "cannot delete " + r.path + ": " + ec.message();
    return false;
  }
  // The world entry is removed before the erase, while r still refers to the room.
  removeFromWorld(ed.world.desc, r.name);
  ed.world.dirty = true;
  ed.world.rooms.erase(ed.world.rooms.begin() + index);
  // Deleting the current room clears the selection and makes the first loaded room current, or
  // none.
  if (index == ed.current) {
    ed.selection.clear();
    ed.current = -1;
    for (size_t i = 0; i < ed.world.rooms.size() && ed.current < 0; ++i) {
      if (ed.world.rooms[i].loaded) ed.current = static_cast<int32_t>(i);
    }
  } else if (index < ed.current) {
    --ed.current;
  }
  ed.problemsRoom = -1;
  edPlayFollowRooms(ed);
  return true;
}

std::vector<std::string> edTemplates(const Editor& ed) {
  std::vector<std::string> paths;
  std::error_code ec;
  // Lists .room files in the templates folder beside the world, sorted by path; any listing error
  // gives an empty list rather than a partial one.
  for (fs::directory_iterator it(besideWorld(ed.world.dir) / "templates", ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->path().extension() == ".room") paths.push_back(it->path().string());
  }
  if (ec) return {};
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::vector<std::string> edSiblingWorlds(const std::string& dir) {
  std::vector<std::string> worlds;
  std::error_code ec;
  // The open world's own folder is listed too and counts when it holds a room file. A listing
  // error stops the scan, keeping what was found.
  for (fs::directory_iterator it(besideWorld(dir), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code tec;
    // is_directory follows a link and asks the file system when the listing gave no type.
    if (it->is_directory(tec) && hasRoomFile(it->path())) worlds.push_back(it->path().string());
  }
  std::sort(worlds.begin(), worlds.end());
  return worlds;
}
