#include "editor/program/options.h"

#include <climits>
#include <cstring>

#include "game/foundation/option_number.h"

EdOptions edParseOptions(int argc, const char* const* argv, FILE* err) {
  // The program writes its usage after the problem.
  const kestu_usage usage{err, "kestu_editor", nullptr};
  EdOptions o;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (kestu_option_is_help(a)) {
      o.action = EdAction::help;
      return o;
    }
    if (std::strcmp(a, "--version") == 0) {
      o.action = EdAction::version;
      return o;
    }
    if (std::strcmp(a, "--show-map") == 0) {
      o.showMap = true;
      continue;
    }
    if (std::strcmp(a, "--play") == 0) {
      o.play = true;
      continue;
    }
    const bool valued = std::strcmp(a, "--check-roundtrip") == 0 || std::strcmp(a, "--world") == 0 ||
                        std::strcmp(a, "--room") == 0 || std::strcmp(a, "--frames") == 0 ||
                        std::strcmp(a, "--shot") == 0;
    if (!valued || i + 1 >= argc) {
      kestu_usage_error(usage, a, nullptr, valued ? "needs a value" : "unknown option");
      o.action = EdAction::usage;
      return o;
    }
    const char* v = argv[++i];
    if (std::strcmp(a, "--check-roundtrip") == 0) {
      o.action = EdAction::checkRoundTrip;
      o.checkDir = v;
      return o;
    }
    if (std::strcmp(a, "--world") == 0) {
      o.world = v;
      o.worldGiven = true;
    } else if (std::strcmp(a, "--room") == 0) {
      o.room = v;
      o.roomGiven = true;
    } else if (std::strcmp(a, "--frames") == 0) {
      // A negative count would be an interactive run that never ends.
      int64_t n = 0;
      if (!kestu_usage_int(usage, a, v, 0, INT_MAX, &n)) {
        o.action = EdAction::usage;
        return o;
      }
      o.frames = static_cast<int>(n);
    } else {
      o.shot = v;
    }
  }
  return o;
}
