#include "editor/app/room_management.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "editor/files/world_io.h"
#include "editor/play/play_mode.h"
#include "game/kestu_game.h"
#include "platform/folders.h"

namespace {

bool checkName(const Editor& ed, const std::string& name, std::string& error) {
  if (!edRoomNameValid(name)) {
    error = kRoomNameRule;
    return false;
  }
  if (edRoomIndexByName(ed.world, name) >= 0) {
    error = "a room called " + name + " exists";
    return false;
  }
  return true;
}

// The template's content without doors and notes, named name; false when there is none.
bool fromTemplate(const Editor& ed, const std::string& name, kestu_roomdesc& room) {
  const std::string t = edFieldText(ed.world.desc.template_room, sizeof ed.world.desc.template_room);
  const int i = edRoomIndexByName(ed.world, t);
  bool found = false;
  if (i >= 0 && ed.world.rooms[i].loaded) {
    std::memcpy(&room, &ed.world.rooms[i].doc.room, sizeof room);
    found = true;
  } else if (!t.empty()) {
    for (const std::string& path : edTemplates(ed.world)) {
      if (plat_path_stem(path) != t) continue;
      std::vector<char> bytes;
      if (readFile(path, bytes) && !bytes.empty() &&
          kestu_roomdesc_read(&room, bytes.data(), bytes.size()) == bytes.size()) {
        found = true;
      }
      break;
    }
  }
  if (!found) return false;
  kestu_text_set(room.name, KESTU_ROOM_NAME_SIZE, name.c_str());
  std::memset(room.notes, 0, sizeof room.notes);
  room.door_count = 0;
  return true;
}

void renameIn(char* field, const std::string& from, const std::string& to) {
  if (edFieldText(field, KESTU_ROOM_NAME_SIZE) == from) kestu_text_set(field, KESTU_ROOM_NAME_SIZE, to.c_str());
}

bool leadsTo(const kestu_roomdesc& d, const std::string& name) {
  for (int k = 0; k < d.door_count; ++k) {
    if (edFieldText(d.doors[k].to, KESTU_ROOM_NAME_SIZE) == name) return true;
  }
  return false;
}

void renameDoors(kestu_roomdesc& d, const std::string& from, const std::string& to) {
  for (int k = 0; k < d.door_count; ++k) renameIn(d.doors[k].to, from, to);
}

// Whether the start, the template or a map entry names the room.
bool worldNames(const kestu_worlddesc& w, const std::string& name) {
  if (edFieldText(w.start_room, KESTU_ROOM_NAME_SIZE) == name ||
      edFieldText(w.template_room, KESTU_ROOM_NAME_SIZE) == name) {
    return true;
  }
  const std::string entry = edLayoutName(name);
  for (int i = 0; i < w.layout_count && i < KESTU_MAX_WORLD_ROOMS; ++i) {
    if (edFieldText(w.layout[i].name, KESTU_ROOM_NAME_SIZE) == entry) return true;
  }
  return false;
}

void renameInWorld(kestu_worlddesc& w, const std::string& from, const std::string& to) {
  renameIn(w.start_room, from, to);
  renameIn(w.template_room, from, to);
  const std::string oldEntry = edLayoutName(from);
  for (int i = 0; i < w.layout_count && i < KESTU_MAX_WORLD_ROOMS; ++i) {
    if (edFieldText(w.layout[i].name, KESTU_ROOM_NAME_SIZE) == oldEntry) {
      kestu_text_set(w.layout[i].name, KESTU_ROOM_NAME_SIZE, edLayoutName(to).c_str());
    }
  }
}

// One room file a rename rewrites: the room's saved state with only the
// rename applied, so other unsaved edits stay out of the file.
struct RenameWrite {
  int room;
  std::string path;
  std::string text;
  std::unique_ptr<kestu_roomdesc> onDisk;
};

// The texts of the renamed room (under its new path, with its new inner
// name) and of every other room on disk whose doors lead to it. Rooms that
// did not load, or have no file yet, change in memory only.
bool roomWrites(const Editor& ed, int index, const std::string& from, const std::string& to, const std::string& newPath,
                std::vector<RenameWrite>& writes, std::string& error) {
  std::vector<char> text(kRoomTextBytes);
  for (size_t i = 0; i < ed.world.rooms.size(); ++i) {
    const EdRoom& r = ed.world.rooms[i];
    const bool renamed = static_cast<int>(i) == index;
    if (!r.loaded || !r.doc.saved || (!renamed && !leadsTo(*r.doc.saved, from))) continue;
    auto onDisk = snapshotOf(*r.doc.saved);
    if (renamed) kestu_text_set(onDisk->name, KESTU_ROOM_NAME_SIZE, to.c_str());
    renameDoors(*onDisk, from, to);
    const size_t n = kestu_roomdesc_write(onDisk.get(), text.data(), text.size());
    if (n == 0) {
      error = "the room does not fit the writer's buffer";
      return false;
    }
    writes.push_back(
        RenameWrite{static_cast<int>(i), renamed ? newPath : r.path, std::string(text.data(), n), std::move(onDisk)});
  }
  return true;
}

// The world file's text with the rename, when the file on disk names the
// room; empty when it is not to be written.
void worldFileWrite(const Editor& ed, const std::string& from, const std::string& to, std::string& text) {
  std::vector<char> bytes;
  if (ed.world.worldPath.empty() || !readFile(ed.world.worldPath, bytes)) return;
  auto onDisk = std::make_unique<kestu_worlddesc>();
  if (!kestu_worlddesc_parse(onDisk.get(), bytes.data(), bytes.size(), nullptr, nullptr, 0)) return;
  if (!worldNames(*onDisk, from)) return;
  renameInWorld(*onDisk, from, to);
  std::vector<char> out(kWorldTextBytes);
  const size_t n = kestu_worlddesc_write(onDisk.get(), out.data(), out.size());
  if (n > 0) text.assign(out.data(), n);
}

// Moves the room's file to newPath and writes every text, each through a
// temporary file; when one fails, what was done is undone in reverse order,
// so the world on disk is as before, and error says why.
bool renameOnDisk(const Editor& ed, int index, const std::string& newPath, const std::vector<RenameWrite>& writes,
                  const std::string& worldText, std::string& error) {
  std::vector<std::function<void()>> undo;
  auto fail = [&] {
    for (auto it = undo.rbegin(); it != undo.rend(); ++it) (*it)();
    return false;
  };
  const std::string oldPath = ed.world.rooms[index].path;
  // Never over what appeared at the new name since it was looked at.
  const int renamed = plat_rename(oldPath.c_str(), newPath.c_str(), PLAT_RENAME_NEVER_REPLACE);
  if (renamed != 0) {
    error = "cannot rename " + oldPath + ": " + std::strerror(renamed);
    return false;
  }
  undo.emplace_back([oldPath, newPath] { plat_rename(newPath.c_str(), oldPath.c_str()); });
  auto replace = [&](const std::string& path, const std::string& text) {
    std::vector<char> before;
    const bool existed = readFile(path, before);
    if (!edWriteReplacing(path, text.data(), text.size(), {}, error)) return false;
    undo.emplace_back([path, before, existed] {
      std::string ignored;
      if (existed) edWriteReplacing(path, before.data(), before.size(), {}, ignored);
    });
    return true;
  };
  for (const RenameWrite& w : writes) {
    if (!replace(w.path, w.text)) return fail();
  }
  if (!worldText.empty() && !replace(ed.world.worldPath, worldText)) return fail();
  return true;
}

}  // namespace

bool edNewRoom(Editor& ed, const std::string& name, std::string& error) {
  if (!checkName(ed, name, error)) return false;
  auto content = std::make_unique<kestu_roomdesc>();
  std::memset(content.get(), 0, sizeof *content);
  if (!fromTemplate(ed, name, *content)) edEmptyRoom(*content, name);
  EdRoom r;
  r.name = name;
  r.path = plat_path_join(ed.world.dir, name + ".room");
  r.loaded = true;
  r.doc.reset(*content);
  r.doc.changed();
  if (!edSaveRoom(r, error)) {
    error = "SAVE FAILED: " + error;
    return false;
  }
  const int index = edInsertRoom(ed.world, std::move(r));
  ed.problems.room = -1;
  float x, y;
  edRoomMapPos(ed.world, index, x, y);
  ed.world.dirty = true;
  edPlayFollowRooms(ed.play, ed.world, ed.status);
  edSelectRoom(ed.world, ed.canvas, ed.view, index);
  return true;
}

bool edRenameRoom(Editor& ed, int index, const std::string& newName, std::string& error) {
  if (index < 0 || static_cast<size_t>(index) >= ed.world.rooms.size()) return false;
  if (!checkName(ed, newName, error)) return false;
  const std::string newPath = plat_path_join(ed.world.dir, newName + ".room");
  // A rename would silently replace a file that is not a room of this world.
  const plat_path_kind there = plat_path_look(newPath.c_str()).kind;
  if (there != PLAT_PATH_NONE && there != PLAT_PATH_UNREADABLE) {
    error = "a room called " + newName + " exists";
    return false;
  }
  const std::string oldName = ed.world.rooms[index].name;
  std::vector<RenameWrite> writes;
  if (!roomWrites(ed, index, oldName, newName, newPath, writes, error)) return false;
  std::string worldText;
  worldFileWrite(ed, oldName, newName, worldText);
  if (!renameOnDisk(ed, index, newPath, writes, worldText, error)) return false;

  EdRoom& room = ed.world.rooms[index];
  const std::string currentName = ed.world.current >= 0 ? ed.world.rooms[ed.world.current].name : std::string();
  room.path = newPath;
  room.name = newName;
  if (room.loaded) {
    room.doc.beginEdit();
    kestu_text_set(room.doc.room.name, KESTU_ROOM_NAME_SIZE, newName.c_str());
    room.doc.changed();
  }
  for (EdRoom& r : ed.world.rooms) {
    if (!r.loaded || !leadsTo(r.doc.room, oldName)) continue;
    r.doc.beginEdit();
    renameDoors(r.doc.room, oldName, newName);
    r.doc.changed();
  }
  // What went to disk is each room's saved state: a room whose only change
  // was the rename is clean, one with other edits keeps them unsaved.
  for (const RenameWrite& w : writes) ed.world.rooms[w.room].doc.markSavedAs(*w.onDisk);
  kestu_worlddesc& w = ed.world.desc;
  // A start or template the user chose is unsaved work unless the world file
  // took the rename; default layout entries are not.
  if (worldText.empty() && (edFieldText(w.start_room, KESTU_ROOM_NAME_SIZE) == oldName ||
                            edFieldText(w.template_room, KESTU_ROOM_NAME_SIZE) == oldName)) {
    ed.world.dirty = true;
  }
  renameInWorld(w, oldName, newName);
  std::stable_sort(ed.world.rooms.begin(), ed.world.rooms.end(),
                   [](const EdRoom& a, const EdRoom& b) { return a.name < b.name; });
  ed.world.current =
      currentName.empty() ? -1 : edRoomIndexByName(ed.world, currentName == oldName ? newName : currentName);
  ed.problems.room = -1;
  if (ed.play.name == oldName) ed.play.name = newName;
  edPlayFollowRooms(ed.play, ed.world, ed.status);
  return true;
}

bool edDeleteRoom(Editor& ed, int index, std::string& error) {
  if (index < 0 || static_cast<size_t>(index) >= ed.world.rooms.size()) return false;
  const EdRoom& room = ed.world.rooms[index];
  const int removed = plat_remove_file(room.path.c_str());
  if (removed != 0) {
    error = "cannot delete " + room.path + ": " + std::strerror(removed);
    return false;
  }
  kestu_worlddesc& w = ed.world.desc;
  const std::string entry = edLayoutName(room.name);
  for (int i = 0; i < w.layout_count && i < KESTU_MAX_WORLD_ROOMS; ++i) {
    if (edFieldText(w.layout[i].name, KESTU_ROOM_NAME_SIZE) != entry) continue;
    std::memmove(&w.layout[i], &w.layout[i + 1], sizeof w.layout[0] * (w.layout_count - i - 1));
    --w.layout_count;
    break;
  }
  if (edFieldText(w.start_room, KESTU_ROOM_NAME_SIZE) == room.name) std::memset(w.start_room, 0, sizeof w.start_room);
  if (edFieldText(w.template_room, KESTU_ROOM_NAME_SIZE) == room.name) {
    std::memset(w.template_room, 0, sizeof w.template_room);
  }
  ed.world.dirty = true;
  if (index == ed.world.current) {
    if (Document* doc = edDoc(ed.world)) doc->endDrag();
    ed.canvas.selection.clear();
  }
  ed.world.rooms.erase(ed.world.rooms.begin() + index);
  if (index == ed.world.current) {
    ed.world.current = -1;
    for (size_t i = 0; i < ed.world.rooms.size(); ++i) {
      if (ed.world.rooms[i].loaded) {
        ed.world.current = static_cast<int>(i);
        break;
      }
    }
  } else if (index < ed.world.current) {
    --ed.world.current;
  }
  ed.problems.room = -1;
  edPlayFollowRooms(ed.play, ed.world, ed.status);
  return true;
}

std::vector<std::string> edTemplates(const EdWorld& world) {
  std::vector<std::string> out;
  const std::string dir = plat_path_join(plat_path_parent(world.dir), "templates");
  std::vector<plat_folder_entry> entries;
  plat_folder_list(dir.c_str(), &entries);
  // The listing is sorted, so the paths are too.
  for (const plat_folder_entry& e : entries) {
    if (plat_path_extension(e.name) == ".room") out.push_back(plat_path_join(dir, e.name));
  }
  return out;
}

std::vector<std::string> edSiblingWorlds(const std::string& dir) {
  std::vector<std::string> out;
  const std::string parent = plat_path_parent(dir);
  std::vector<plat_folder_entry> worlds;
  plat_folder_list(parent.c_str(), &worlds);
  // The listing is sorted, so the paths are too.
  for (const plat_folder_entry& w : worlds) {
    const std::string path = plat_path_join(parent, w.name);
    if (!plat_is_folder(path.c_str())) continue;
    std::vector<plat_folder_entry> inside;
    plat_folder_list(path.c_str(), &inside);
    const bool hasRoom = std::any_of(inside.begin(), inside.end(),
                                     [](const plat_folder_entry& e) { return plat_path_extension(e.name) == ".room"; });
    if (hasRoom) out.push_back(path);
  }
  return out;
}
