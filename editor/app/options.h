// The editor program's command line: the option table, read left to right,
// and what the program does with it (print the version, check a world's
// round trip, print the usage text, or open the window).
#pragma once

#include <string>

inline constexpr char kEditorUsage[] =
    "usage: kestu_editor [--world DIR] [--room NAME] [--frames N] | --check-roundtrip DIR | --version\n";
inline constexpr char kDefaultWorld[] = "worlds/demo";

enum class EdAction { run, version, checkRoundTrip, usage };

struct EdOptions {
  EdAction action = EdAction::run;
  std::string world = kDefaultWorld;
  bool worldGiven = false;
  std::string room;  // empty: none given
  bool roomGiven = false;
  int frames = -1;   // below 0: an interactive run
  std::string shot;  // with frames of 0 or more: the last frame is saved here
  bool showMap = false;
  bool play = false;
  std::string checkDir;  // the world of --check-roundtrip
};

// "--version" and "--check-roundtrip" act where they stand; an unknown argument
// before them, or an option missing its value, makes the action usage.
EdOptions edParseOptions(int argc, const char* const* argv);
// An unattended run: a frame count of 0 or more.
inline bool edUnattended(const EdOptions& o) { return o.frames >= 0; }
