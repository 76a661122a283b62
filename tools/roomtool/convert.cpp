// The room tool's "convert": version-1 text rooms become room descriptions in
// place. A converted room must read back before it replaces the original.
#include <memory>

#include "game/formats/roomdesc_read.h"
#include "game/formats/roomdesc_write.h"
#include "game/foundation/plural.h"
#include "tools/roomtext/roomtext_v1.h"
#include "tools/roomtool/roomtool_internal.h"

namespace roomtool {

namespace {

struct Scratch {
  std::unique_ptr<kestu_roomdesc> desc = std::make_unique<kestu_roomdesc>();
  std::unique_ptr<kestu_roomdesc> back = std::make_unique<kestu_roomdesc>();
  std::unique_ptr<char[]> text{new char[kRoomTextCapacity]};
};

// False when the file failed; a file that is no version-1 room is left alone
// and does not fail.
bool convertOne(const Streams& io, const char* path, Scratch& scratch) {
  plat_file_bytes bytes;
  if (!readFile(io, path, &bytes)) return false;
  const char* text = reinterpret_cast<const char*>(bytes.data.get());
  if (!kestu_roomtext_v1_is(text, bytes.size)) {
    std::fprintf(io.out, "%s: %s: not a version 1 text room, left alone\n", kProgram, path);
    return true;
  }
  int32_t line = 0;
  char message[kMessageSize] = "";
  if (!kestu_roomtext_v1_parse(scratch.desc.get(), text, bytes.size, &line, message, sizeof message)) {
    say(io, "%s:%d: %s\n", path, int(line), message);
    return false;
  }
  size_t length = kestu_roomdesc_write(scratch.desc.get(), scratch.text.get(), kRoomTextCapacity);
  if (length == 0 || kestu_roomdesc_read(scratch.back.get(), scratch.text.get(), length) != length) {
    say(io, "%s: the converted room does not read back\n", path);
    return false;
  }
  if (const plat_replace_outcome replaced = plat_file_replace(path, scratch.text.get(), length);
      replaced.result != PLAT_REPLACE_OK) {
    kestu_file_say_unwritable(io.err, kProgram, path, replaced.error_number);
    return false;
  }
  std::fprintf(io.out, "converted %s (%zu %s)\n", path, length, kestu_plural(int64_t(length), "byte", "bytes"));
  return true;
}

}  // namespace

int convert(const Streams& io, int count, const char* const* paths) {
  Scratch scratch;
  int status = 0;
  for (int i = 0; i < count; ++i) {
    if (!convertOne(io, paths[i], scratch)) status = 1;
    std::fflush(io.out);  // as check does
  }
  return status;
}

}  // namespace roomtool
