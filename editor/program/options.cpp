/*
 * Turns the command line into an EdOptions by walking it left to right. It uses the shared readers
 * for help, option values, integer ranges and usage messages. Flags set fields, and value options
 * consume the next argument. "--version", "--check-roundtrip" and any error end the walk at once.
 * edShotCanBeTaken is a separate check, called once the caller knows whether a display is shown.
 */
#include "editor/program/options.h"

#include <climits>
#include <cstring>

#include "game/foundation/option_number.h"

namespace {

// Where the program's usage errors go: the short usage after each names the
// option when it is "--shot", which the general one leaves out.
kestu_usage usageAbout(FILE* err, const char* option) {
  return {err, kEditorProgram, std::strcmp(option, "--shot") == 0 ? kEditorShotUsage : kEditorUsage};
}

// Only these five options consume the following argument; a name added here must also get its own
// branch below, or its value lands in the final else and is stored as the shot.
bool takesValue(const char* a) {
  return std::strcmp(a, "--check-roundtrip") == 0 || std::strcmp(a, "--world") == 0 || std::strcmp(a, "--room") == 0 ||
         std::strcmp(a, "--frames") == 0 || std::strcmp(a, "--shot") == 0;
}

}  // namespace

EdOptions edParseOptions(int argc, const char* const* argv, FILE* err) {
  // The shared readers only read the arguments.
  char* const* args = const_cast<char* const*>(argv);
  EdOptions o;
  if (kestu_options_ask_help(argc, args)) {
    o.action = EdAction::help;
    return o;
  }
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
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
    if (!takesValue(a)) {
      kestu_usage_error(usageAbout(err, a), a, nullptr, "unknown option");
      o.action = EdAction::usage;
      return o;
    }
    const char* v = kestu_option_value(argc, args, i);
    if (v == nullptr) {
      kestu_usage_missing(usageAbout(err, a), a);
      o.action = EdAction::usage;
      return o;
    }
    // Steps past the value just read, so the value is never examined as an option itself.
    ++i;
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
      // The range 0..INT_MAX keeps the cast below from overflowing; "--frames -1" or "--frames x"
      // fails here and turns the action into usage.
      if (!kestu_usage_int(usageAbout(err, a), a, v, 0, INT_MAX, &n)) {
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

bool edShotCanBeTaken(const EdOptions& o, bool displayShown, FILE* err) {
  // For example, "--shot a.bmp" with frames still -1 and no display shown reaches the error below;
  // with "--frames 0" or a shown display it passes.
  if (o.shot.empty() || edUnattended(o) || displayShown) return true;
  kestu_usage_error(usageAbout(err, "--shot"), "--shot", o.shot.c_str(), "needs --frames N without a display");
  return false;
}
