// The room tool's "world": loads every room of a world directory, follows
// every door to its destination room and door, and checks the world file's
// start against the rooms found. What the folder holds is outside data: only
// regular files are read, so a pipe named like a room cannot hang the check.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/description/roomdesc_links.h"
#include "game/formats/world_format.h"
#include "game/foundation/plural.h"
#include "tools/roomtool/roomtool_internal.h"

namespace roomtool {

namespace {

constexpr int kMaxWorldRooms = 64;
constexpr uint64_t kWorldFileLimit = 65536;

struct LoadedRoom {
  std::string file;
  std::unique_ptr<kestu_roomdesc> desc;
};

// What the listing gave: the rooms that loaded, and the stems of the room
// files that did not, so that a name leading to one of those is reported as
// a room that does not load rather than as one that does not exist.
struct WorldRooms {
  std::vector<LoadedRoom> loaded;
  std::vector<std::string> broken;
};

// "dir/name", as the messages print it.
std::string joined(const char* dir, const std::string& name) { return std::string(dir) + "/" + name; }

bool isRoomName(const std::string& name) { return name.size() > 5 && name.compare(name.size() - 5, 5, ".room") == 0; }

bool sameName(const char* a, const char* b) { return std::strncmp(a, b, KESTU_ROOM_NAME_SIZE) == 0; }

// The last loaded room whose description bears the name, or null.
const LoadedRoom* findRoom(const std::vector<LoadedRoom>& rooms, const char* name) {
  const LoadedRoom* found = nullptr;
  for (const LoadedRoom& room : rooms) {
    if (sameName(room.desc->name, name)) found = &room;
  }
  return found;
}

// Whether a room file named NAME.room was listed but did not load.
bool doesNotLoad(const WorldRooms& rooms, const char* name) {
  const std::string wanted(name, nameLength(name));
  for (const std::string& stem : rooms.broken) {
    if (stem == wanted) return true;
  }
  return false;
}

// False when any room failed to load or bears a name other than its file's.
// Stops once 64 rooms have loaded.
bool loadRooms(const Streams& io, const char* dir, const std::vector<plat_folder_entry>& entries, WorldRooms* rooms) {
  bool ok = true;
  for (const plat_folder_entry& entry : entries) {
    if (int(rooms->loaded.size()) == kMaxWorldRooms) break;
    const std::string& name = entry.name;
    if (!isRoomName(name)) continue;
    std::string path = joined(dir, name);
    const std::string stem = name.substr(0, name.size() - 5);
    auto desc = std::make_unique<kestu_roomdesc>();
    if (!loadRoom(io, path.c_str(), desc.get(), PLAT_READ_FOUND_IN_FOLDER)) {
      rooms->broken.push_back(stem);
      ok = false;
      continue;
    }
    printSummary(io, path.c_str(), desc.get());
    // Doors name rooms by the name inside, the editor and a server by the
    // file: a room where the two differ cannot be reached the same way by both.
    if (std::string(desc->name, nameLength(desc->name)) != stem) {
      say(io, "%s/%s: the room's name '%.*s' differs from its file name '%s'\n", dir, name.c_str(),
          nameLength(desc->name), desc->name, stem.c_str());
      ok = false;
    }
    rooms->loaded.push_back(LoadedRoom{name, std::move(desc)});
  }
  return ok;
}

// False when any door leads nowhere; every door is looked at.
bool checkDoors(const Streams& io, const char* dir, const WorldRooms& rooms) {
  bool ok = true;
  for (const LoadedRoom& room : rooms.loaded) {
    int doors = room.desc->door_count < KESTU_MAX_DOORS ? room.desc->door_count : KESTU_MAX_DOORS;
    for (int i = 0; i < doors; ++i) {
      const kestu_door_desc& door = room.desc->doors[i];
      const LoadedRoom* to = findRoom(rooms.loaded, door.to);
      if (!to && doesNotLoad(rooms, door.to)) {
        say(io, "%s/%s: door %u leads to %.*s, which does not load\n", dir, room.file.c_str(), unsigned(door.id),
            nameLength(door.to), door.to);
        ok = false;
      } else if (!to) {
        say(io, "%s/%s: door %u leads to unknown room %.*s\n", dir, room.file.c_str(), unsigned(door.id),
            nameLength(door.to), door.to);
        ok = false;
      } else if (!kestu_roomdesc_door(to->desc.get(), door.door)) {
        say(io, "%s/%s: door %u leads to %.*s door %u, which does not exist\n", dir, room.file.c_str(),
            unsigned(door.id), nameLength(door.to), door.to, unsigned(door.door));
        ok = false;
      }
    }
  }
  return ok;
}

enum class WorldFile { Checked, Failed, Unreadable };

// The world file's start and map against the loaded rooms. A missing world
// file is no problem; one that cannot be read or parsed ends the check.
WorldFile checkWorldFile(const Streams& io, const char* dir, const WorldRooms& rooms) {
  std::string path = joined(dir, "world.json");
  if (plat_path_look(path.c_str()).kind == PLAT_PATH_NONE) return WorldFile::Checked;
  plat_file_bytes bytes;
  int error_number = 0;
  // Only the first 64 KiB are parsed, as a fixed buffer would hold them.
  const plat_read_result read = plat_file_read(path.c_str(), kWorldFileLimit, PLAT_READ_CUT_AT_LIMIT, 0, &bytes,
                                               PLAT_READ_FOUND_IN_FOLDER, &error_number);
  if (read != PLAT_READ_OK) {
    kestu_file_say_unreadable(io.err, kProgram, path.c_str(), read, error_number);
    return WorldFile::Unreadable;
  }
  size_t length = bytes.size;
  auto wd = std::make_unique<kestu_worlddesc>();
  int32_t line = 0;
  char message[kMessageSize] = "";
  if (!kestu_worlddesc_parse(wd.get(), reinterpret_cast<const char*>(bytes.data.get()), length, &line, message,
                             sizeof message)) {
    say(io, "%s:%d: %s\n", path.c_str(), int(line), message);
    return WorldFile::Unreadable;
  }

  bool ok = true;
  if (wd->start_room[0] != '\0') {
    const LoadedRoom* start = findRoom(rooms.loaded, wd->start_room);
    if (!start && doesNotLoad(rooms, wd->start_room)) {
      say(io, "%s: the start room '%.*s' does not load\n", path.c_str(), nameLength(wd->start_room), wd->start_room);
      ok = false;
    } else if (!start) {
      say(io, "%s: the start room '%.*s' does not exist\n", path.c_str(), nameLength(wd->start_room), wd->start_room);
      ok = false;
    } else if (wd->start_door != 0 && !kestu_roomdesc_door(start->desc.get(), wd->start_door)) {
      say(io, "%s: the start door %u does not exist in %.*s\n", path.c_str(), unsigned(wd->start_door),
          nameLength(wd->start_room), wd->start_room);
      ok = false;
    }
  }
  int layouts = wd->layout_count < KESTU_MAX_WORLD_ROOMS ? wd->layout_count : KESTU_MAX_WORLD_ROOMS;
  for (int i = 0; i < layouts; ++i) {
    const char* name = wd->layout[i].name;
    if (findRoom(rooms.loaded, name)) continue;
    if (doesNotLoad(rooms, name))
      say(io, "%s: the map lists a room '%.*s' that does not load\n", path.c_str(), nameLength(name), name);
    else
      say(io, "%s: the map lists a room '%.*s' that does not exist (harmless)\n", path.c_str(), nameLength(name), name);
  }
  std::string start = wd->start_room[0] ? std::string(wd->start_room, nameLength(wd->start_room)) : "(the first room)";
  std::fprintf(io.out, "%s: world %.*s, start %s%s\n", path.c_str(), nameLength(wd->name), wd->name, start.c_str(),
               wd->start_door != 0 ? " at a door" : "");
  return ok ? WorldFile::Checked : WorldFile::Failed;
}

}  // namespace

int world(const Streams& io, const char* dir) {
  std::vector<plat_folder_entry> entries;
  // A folder that cannot be read to its end would be checked in part.
  if (const int why = plat_folder_list(dir, &entries); why != 0) {
    kestu_file_say_unreadable(io.err, kProgram, dir, PLAT_READ_CANNOT_READ, why);
    return 1;
  }
  WorldRooms rooms;
  bool ok = loadRooms(io, dir, entries, &rooms);
  if (rooms.loaded.empty()) {
    // The rooms that did not load have said why.
    say(io, rooms.broken.empty() ? "%s: no *.room files\n" : "%s: none of its *.room files loads\n", dir);
    return 1;
  }
  ok = checkDoors(io, dir, rooms) && ok;
  WorldFile world_file = checkWorldFile(io, dir, rooms);
  if (world_file == WorldFile::Unreadable) return 1;
  ok = world_file == WorldFile::Checked && ok;
  if (!ok) return 1;
  const int loaded = int(rooms.loaded.size());
  std::fprintf(io.out, "%d %s, every door connected\n", loaded, kestu_plural(loaded, "room", "rooms"));
  return 0;
}

}  // namespace roomtool
