// Arbitrary bytes as a load bot scenario file, applied over the defaults and
// then checked the way the command line checks them.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "tools/loadbot/loadbot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* sink = fopen("/dev/null", "w");
  static loadbot::Scenario scenario;
  scenario = loadbot::Scenario{};
  loadbot::read_scenario_text("fuzz.json", reinterpret_cast<const char*>(data), size, &scenario, sink);
  // A gateway on the line, so the checks of the scenario's values run.
  char argv0[] = "kestu_loadbot", option[] = "--gateway", host[] = "h";
  char* argv[] = {argv0, option, host, nullptr};
  loadbot::read_command_line(3, argv, &scenario, sink, sink);
  return 0;
}
