// Feeds arbitrary text to the client's settings reader and checks that every
// option it makes is a "--" name followed by its value, or a flag it knows.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/startup/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kFlags[] = {"create", nullptr};
  std::vector<std::string> out;
  const int counted = kestu_config_lines(reinterpret_cast<const char*>(data), size, kFlags, &out);
  if (counted < 0 || out.size() > 2 * static_cast<size_t>(counted)) std::abort();
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == "--create") continue;
    if (out[i].rfind("--", 0) != 0 || i + 1 >= out.size()) std::abort();
    ++i;  // its value
  }
  return 0;
}
