// Feeds arbitrary bytes to the world description reader; whatever it
// accepts must also be written and read again without a fault.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "game/formats/world_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto world = std::make_unique<kestu_worlddesc>();
  static std::vector<char> out(1 << 16);
  const char* text = reinterpret_cast<const char*>(data);
  char message[96];
  int32_t line = 0;
  if (kestu_worlddesc_parse(world.get(), text, size, &line, message, sizeof message) == 0) return 0;
  size_t n = kestu_worlddesc_write(world.get(), out.data(), out.size());
  if (n == 0) __builtin_trap();
  (void)kestu_worlddesc_parse(world.get(), out.data(), n, &line, message, sizeof message);
  return 0;
}
