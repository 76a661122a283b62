// Parses arbitrary bytes as a DIRECTORY payload; the first byte picks the capacity.
#include <cstddef>
#include <cstdint>

#include "net/kestu_net.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static kestu_directory_entry entries[256];
  int capacity = data[0];
  int n = kestu_directory_parse(data + 1, size - 1, entries, capacity);
  if (n > capacity || (n >= 0 && size - 1 < 1 + 25 * size_t(n))) __builtin_trap();
  for (int i = 0; i < n; ++i) {
    if (entries[i].name[16] != 0) __builtin_trap();
  }
  return 0;
}
