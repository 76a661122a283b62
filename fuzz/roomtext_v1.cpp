// Feeds arbitrary bytes to the reader of version-1 text rooms the way the room
// tool's "convert" does. Whatever it accepts stays inside the record's
// capacities and is written out; whatever it refuses comes with a message and
// a line inside the text. A converted room that reads back must write the
// same bytes again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "game/formats/roomdesc_read.h"
#include "game/formats/roomdesc_write.h"
#include "tools/roomtext/roomtext_v1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto desc = std::make_unique<kestu_roomdesc>();
  static auto back = std::make_unique<kestu_roomdesc>();
  static std::vector<char> first(1 << 18), second(1 << 18);
  const char* text = reinterpret_cast<const char*>(data);
  char message[128];
  int32_t line = -1;
  size_t read = kestu_roomtext_v1_parse(desc.get(), text, size, &line, message, sizeof message);
  if (desc->notes[sizeof desc->notes - 1] != '\0' || desc->name[sizeof desc->name - 1] != '\0') __builtin_trap();
  if (read == 0) {
    int32_t lines = 1 + static_cast<int32_t>(std::count(text, text + size, '\n'));
    if (message[0] == '\0' || line < 0 || line > lines) __builtin_trap();
    return 0;
  }
  if (read != size) __builtin_trap();
  if (desc->static_count > KESTU_MAX_STATICS || desc->dynamic_count > KESTU_MAX_DYNAMICS ||
      desc->door_count > KESTU_MAX_DOORS || desc->rope_count > KESTU_MAX_ROPES)
    __builtin_trap();
  for (int i = 0; i < desc->rope_count; ++i) {
    if (desc->ropes[i].segments < 2 || desc->ropes[i].segments > 64) __builtin_trap();
  }
  size_t n = kestu_roomdesc_write(desc.get(), first.data(), first.size());
  if (n == 0 || kestu_roomdesc_read(back.get(), first.data(), n) != n) return 0;
  size_t m = kestu_roomdesc_write(back.get(), second.data(), second.size());
  if (m != n || std::memcmp(first.data(), second.data(), n) != 0) __builtin_trap();
  return 0;
}
