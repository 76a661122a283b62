// Arbitrary settings text through the client's settings reader into its
// option parser, the way a settings file reaches it: every value the parser
// keeps stays within the limits the client relies on.
#include <cstdint>
#include <string>
#include <vector>

#include "client/startup/options.h"
#include "client/startup/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kFlags[] = {"create", nullptr};
  std::vector<std::string> strings = {"kestu_client"};
  if (kestu_config_lines(reinterpret_cast<const char*>(data), size, kFlags, &strings) < 0) __builtin_trap();
  std::vector<char*> argv;
  argv.reserve(strings.size() + 1);
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  kestu_client_options options;
  const int status = kestu_client_options_read(static_cast<int>(strings.size()), argv.data(), &options);
  if (status != -1 && status != 0 && status != 2) __builtin_trap();
  if (options.host.size() > 255 || options.scene.size() > 15) __builtin_trap();
  return 0;
}
