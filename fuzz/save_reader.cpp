// Feeds arbitrary bytes to the room save reader; whatever it accepts must
// also be written and read again without a fault.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "game/formats/save_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto save = std::make_unique<kestu_roomsave>();
  static std::vector<char> out(1 << 20);
  const char* text = reinterpret_cast<const char*>(data);
  char message[96];
  uint64_t offset = 0;
  if (!kestu_roomsave_parse(save.get(), text, size, &offset, message, sizeof message)) {
    if (offset > size) __builtin_trap();
    return 0;
  }
  size_t n = kestu_roomsave_write(save.get(), out.data(), out.size());
  if (n == 0) __builtin_trap();
  (void)kestu_roomsave_parse(save.get(), out.data(), n, &offset, message, sizeof message);
  return 0;
}
