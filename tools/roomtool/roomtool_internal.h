// Internal to the room tool: the commands and the file steps they share.
#pragma once

#include <cstdio>
#include <cstring>

#include "game/description/roomdesc.h"
#include "game/foundation/option_number.h"
#include "tools/common/file_io.h"

namespace roomtool {

// The program's name, with which its usage errors and messages about files begin.
inline constexpr const char* kProgram = "kestu_roomtool";

struct Streams {
  FILE* out;  // not owned
  FILE* err;  // not owned
};

// The tool's usage errors: the problem, then the usage line.
kestu_usage usageOn(FILE* err);
// Writes a diagnostic on err after the program's name, as every message of
// the tool begins: "kestu_roomtool: FILE:LINE: what is wrong".
void say(const Streams& io, const char* format, ...) __attribute__((format(printf, 2, 3)));
// True, after saying "FILE: empty", for a file of no bytes: no reader's
// message about its first line fits it.
bool sayIfEmpty(const Streams& io, const char* path, const plat_file_bytes& bytes);

// Message buffers of the readers the tool calls.
inline constexpr size_t kMessageSize = 128;
// Room descriptions are written into 256 KiB, saves into 512 KiB.
inline constexpr size_t kRoomTextCapacity = size_t{256} * 1024;
inline constexpr size_t kSaveTextCapacity = size_t{512} * 1024;

// Reads a room file whole; prints "larger than" or "cannot read" with the
// reason (for a file found in a folder, "not a regular file" too), and
// returns false when it cannot.
bool readFile(const Streams& io, const char* path, plat_file_bytes* bytes,
              plat_read_origin origin = PLAT_READ_NAMED_BY_USER);
// Reads and parses a room description and checks its mechanism links,
// printing the first problem.
bool loadRoom(const Streams& io, const char* path, kestu_roomdesc* desc,
              plat_read_origin origin = PLAT_READ_NAMED_BY_USER);
bool loadRoomText(const Streams& io, const char* path, const plat_file_bytes& bytes, kestu_roomdesc* desc);
void printSummary(const Streams& io, const char* path, const kestu_roomdesc* desc);
// A name ending in ".save" (longer than five characters) is a room save.
bool isSaveName(const char* path);
// An argument beginning with "-" other than "-" itself is an option, never a
// file ("./-x" names a file so named).
inline bool isOption(const char* arg) { return arg[0] == '-' && arg[1] != '\0'; }
// Texts of the records are at most their size - 1 bytes; the bound keeps a
// record without a terminator from being read past its field.
inline int nameLength(const char* name) { return int(strnlen(name, KESTU_ROOM_NAME_SIZE)); }

// Each returns the exit status.
int check(const Streams& io, int count, const char* const* paths);
int format(const Streams& io, int count, const char* const* paths);
int dump(const Streams& io, const char* path);
int convert(const Streams& io, int count, const char* const* paths);
int world(const Streams& io, const char* dir);
// args[0] is the room file, the options follow.
int bench(const Streams& io, int count, const char* const* args);

}  // namespace roomtool
