// Arbitrary settings text through the client's settings reader into its
// option parser, the way a settings file reaches it: every value the parser
// keeps stays within the limits the client relies on.
#include <cstdint>
#include <string>
#include <vector>

#include "client/startup/options.h"
#include "client/startup/settings.h"
#include "game/scene/sizes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kFlags[] = {"create", nullptr};
  std::vector<std::string> strings = {"kestu_client"};
  std::vector<kestu_arg_origin> origins(1);
  if (kestu_config_lines(reinterpret_cast<const char*>(data), size, kFlags, &strings, "fuzz.conf", &origins) < 0 ||
      origins.size() != strings.size())
    __builtin_trap();
  std::vector<char*> argv;
  argv.reserve(strings.size() + 1);
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  kestu_client_options options;
  const int status = kestu_client_options_read(static_cast<int>(strings.size()), argv.data(), &options, &origins);
  if (status != -1 && status != 0 && status != 2) __builtin_trap();
  if (status != -1) return 0;
  const int32_t largest = kestu_scene_largest_count(options.scene.c_str());
  if (options.host.size() > 255 || (options.connect && options.host.empty()) || largest < 0 || options.count < 0 ||
      options.count > largest)
    __builtin_trap();
  return 0;
}
