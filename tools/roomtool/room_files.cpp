// The room tool's file commands: check, format and dump room descriptions and
// room saves, and the reading, loading and summary steps the other commands
// share.
#include <cerrno>
#include <cstring>
#include <memory>

#include "game/formats/roomdesc_accept.h"
#include "game/formats/roomdesc_read.h"
#include "game/formats/roomdesc_write.h"
#include "game/formats/save_format.h"
#include "game/foundation/plural.h"
#include "tools/roomtool/roomtool.h"
#include "tools/roomtool/roomtool_internal.h"

namespace roomtool {

namespace {

// A parsed save, or null after printing why not.
std::unique_ptr<kestu_roomsave> loadSave(const Streams& io, const char* path) {
  plat_file_bytes bytes;
  // An empty file is refused here with its own message, before the parser can report a position in
  // it.
  if (!readFile(io, path, &bytes) || sayIfEmpty(io, path, bytes)) return nullptr;
  auto save = std::make_unique<kestu_roomsave>();
  uint64_t offset = 0;
  char message[kMessageSize] = "";
  if (!kestu_roomsave_parse(save.get(), reinterpret_cast<const char*>(bytes.data.get()), bytes.size, &offset, message,
                            sizeof message)) {
    // The parser reports failures by byte offset, not by line as the room reader does.
    say(io, "%s: byte %zu: %s\n", path, size_t(offset), message);
    return nullptr;
  }
  return save;
}

void printSaveSummary(const Streams& io, const char* path, const kestu_roomsave* save) {
  const int objects = int(save->object_count);
  std::fprintf(io.out, "%s: save of room %.*s, %d %s, tick %llu, content %016llx, sim %u\n", path,
               nameLength(save->room), save->room, objects, kestu_plural(objects, "object", "objects"),
               (unsigned long long)save->tick, (unsigned long long)save->content_hash, unsigned(save->sim));
}

// The canonical text of a room file in text[0..*length), or false after
// printing why not.
bool canonicalText(const Streams& io, const char* path, char* text, size_t* length) {
  // Saves and room descriptions go through different readers and writers, chosen only by the file
  // name's ending.
  if (isSaveName(path)) {
    std::unique_ptr<kestu_roomsave> save = loadSave(io, path);
    if (!save) return false;
    *length = kestu_roomsave_write(save.get(), text, kSaveTextCapacity);
    if (*length == 0) {
      say(io, "%s: too large to write\n", path);
      return false;
    }
    return true;
  }
  auto desc = std::make_unique<kestu_roomdesc>();
  if (!loadRoom(io, path, desc.get())) return false;
  *length = kestu_roomdesc_write(desc.get(), text, kRoomTextCapacity);
  if (*length == 0) {
    say(io, "%s: too large to write\n", path);
    return false;
  }
  return true;
}

}  // namespace

bool isSaveName(const char* path) {
  size_t n = std::strlen(path);
  // "a.save" counts as a save (n = 6), but ".save" alone (n = 5) does not.
  return n > 5 && std::memcmp(path + n - 5, ".save", 5) == 0;
}

bool readFile(const Streams& io, const char* path, plat_file_bytes* bytes, plat_read_origin origin) {
  int error_number = 0;
  const plat_read_result read =
      plat_file_read(path, KESTU_ROOMTOOL_FILE_LIMIT, PLAT_READ_REFUSE_ABOVE_LIMIT, 0, bytes, origin, &error_number);
  if (read == PLAT_READ_OK) return true;
  if (read == PLAT_READ_TOO_LARGE) {
    say(io, "%s: larger than %d bytes\n", path, int(KESTU_ROOMTOOL_FILE_LIMIT));
  } else {
    // Every other failure, including refused non-regular files found in a folder, is reported by
    // the shared file helper on io.err.
    kestu_file_say_unreadable(io.err, kProgram, path, read, error_number);
  }
  return false;
}

bool loadRoomText(const Streams& io, const char* path, const plat_file_bytes& bytes, kestu_roomdesc* desc) {
  if (sayIfEmpty(io, path, bytes)) return false;
  kestu_roomdesc_refusal why;
  if (kestu_roomdesc_accept(desc, reinterpret_cast<const char*>(bytes.data.get()), bytes.size, &why)) return true;
  // A negative mechanism index means the refusal is located by line; otherwise it concerns one
  // mechanism's links.
  if (why.mechanism < 0) {
    say(io, "%s:%d: %s\n", path, int(why.line), why.message);
  } else {
    say(io, "%s: mechanism %d: %s\n", path, int(why.mechanism), why.message);
  }
  return false;
}

bool loadRoom(const Streams& io, const char* path, kestu_roomdesc* desc, plat_read_origin origin) {
  plat_file_bytes bytes;
  // Nothing is parsed unless the whole file was read.
  return readFile(io, path, &bytes, origin) && loadRoomText(io, path, bytes, desc);
}

void printSummary(const Streams& io, const char* path, const kestu_roomdesc* desc) {
  const int statics = desc->static_count, dynamics = desc->dynamic_count, doors = desc->door_count;
  const int ropes = desc->rope_count, mechanisms = desc->mechanism_count, zones = desc->zone_count;
  const int players = desc->players, bodies = desc->bodies;
  std::fprintf(io.out, "%s: %.*s, %d %s, %d %s, %d %s, %d %s, %d %s, %d %s, limits %d %s %d %s\n", path,
               nameLength(desc->name), desc->name, statics, kestu_plural(statics, "static", "statics"), dynamics,
               kestu_plural(dynamics, "dynamic", "dynamics"), doors, kestu_plural(doors, "door", "doors"), ropes,
               kestu_plural(ropes, "rope", "ropes"), mechanisms, kestu_plural(mechanisms, "mechanism", "mechanisms"),
               zones, kestu_plural(zones, "zone", "zones"), players, kestu_plural(players, "player", "players"), bodies,
               kestu_plural(bodies, "body", "bodies"));
}

// One description is reused for every file, since each load fills it again. A failure sets status
// 1 without stopping the loop, so every file gets its line or its message.
int check(const Streams& io, int count, const char* const* paths) {
  int status = 0;
  auto desc = std::make_unique<kestu_roomdesc>();
  for (int i = 0; i < count; ++i) {
    const char* path = paths[i];
    if (isSaveName(path)) {
      std::unique_ptr<kestu_roomsave> save = loadSave(io, path);
      if (save) {
        printSaveSummary(io, path, save.get());
      } else {
        status = 1;
      }
    } else if (loadRoom(io, path, desc.get())) {
      printSummary(io, path, desc.get());
    } else {
      status = 1;
    }
    // A later file may be a pipe that waits for its writer: what was found so
    // far is shown meanwhile, also when the output goes to a pipe.
    std::fflush(io.out);
  }
  return status;
}

int format(const Streams& io, int count, const char* const* paths) {
  int status = 0;
  // The buffer is sized for saves because canonicalText may write either kind of file into it.
  std::unique_ptr<char[]> text(new char[kSaveTextCapacity]);
  for (int i = 0; i < count; ++i) {
    const char* path = paths[i];
    size_t length = 0;
    if (!canonicalText(io, path, text.get(), &length)) {
      status = 1;
    } else if (const plat_replace_outcome replaced = plat_file_replace(path, text.get(), length);
               replaced.result != PLAT_REPLACE_OK) {
      kestu_file_say_unwritable(io.err, kProgram, path, replaced.error_number);
      status = 1;
    } else {
      std::fprintf(io.out, "formatted %s (%zu %s)\n", path, length, kestu_plural(int64_t(length), "byte", "bytes"));
    }
    std::fflush(io.out);  // as check does
  }
  return status;
}

// Writes the same canonical text that format would store, but to standard output instead of the
// file.
int dump(const Streams& io, const char* path) {
  std::unique_ptr<char[]> text(new char[kSaveTextCapacity]);
  size_t length = 0;
  if (!canonicalText(io, path, text.get(), &length)) return 1;
  if (!kestu_file_write_all(io.out, text.get(), length)) {
    // The failure is reported against standard output with whatever errno holds after the write.
    kestu_file_say_unwritable(io.err, kProgram, "standard output", errno);
    return 1;
  }
  return 0;
}

}  // namespace roomtool
