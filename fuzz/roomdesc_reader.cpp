// Feeds arbitrary bytes to the room description reader. Whatever it accepts
// must be written, read again and written again to the same bytes, and must
// pass through the link check; whatever it refuses must come with a message
// and a line inside the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "game/description/roomdesc_links.h"
#include "game/formats/roomdesc_read.h"
#include "game/formats/roomdesc_write.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto desc = std::make_unique<kestu_roomdesc>();
  static auto again = std::make_unique<kestu_roomdesc>();
  static std::vector<char> first(1 << 22), second(1 << 22);
  const char* text = reinterpret_cast<const char*>(data);
  char message[96];
  int32_t line = -1;
  if (kestu_roomdesc_parse(desc.get(), text, size, &line, message, sizeof message) == 0) {
    int32_t lines = 1 + static_cast<int32_t>(std::count(text, text + size, '\n'));
    if (message[0] == '\0' || line < 0 || line > lines) __builtin_trap();
    return 0;
  }
  size_t n = kestu_roomdesc_write(desc.get(), first.data(), first.size());
  if (n == 0) __builtin_trap();
  if (kestu_roomdesc_read(again.get(), first.data(), n) != n) __builtin_trap();
  size_t m = kestu_roomdesc_write(again.get(), second.data(), second.size());
  if (m != n || std::memcmp(first.data(), second.data(), n) != 0) __builtin_trap();
  int32_t index = 0;
  const char* problem = kestu_roomdesc_check(desc.get(), &index);
  if ((problem == nullptr) != (index == -1)) __builtin_trap();
  return 0;
}
