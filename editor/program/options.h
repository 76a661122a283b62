// The editor program's command line: the option table, read left to right,
// and what the program does with it (print the version, check a world's
// round trip, print the usage text, or open the window).
#pragma once

#include <cstdio>
#include <string>

// The name every message of the program begins with.
inline constexpr char kEditorProgram[] = "kestu_editor";
inline constexpr char kEditorUsage[] =
    "usage: kestu_editor [--world DIR] [--room NAME] [--frames N] | --check-roundtrip DIR | --version\n";
// The short usage after a usage error about "--shot", which the one above
// leaves out: the user sees the option the error is about, and what it needs.
inline constexpr char kEditorShotUsage[] =
    "usage: kestu_editor [--world DIR] [--room NAME] [--frames N [--shot FILE]] | --check-roundtrip DIR | --version\n";
// Without a display only an unattended run serves, and a picture is all it leaves.
inline constexpr char kEditorNoDisplay[] =
    "no display: set DISPLAY, or SDL_VIDEODRIVER=dummy with --frames N --shot FILE";
// What "--help" prints: every option on one line.
inline constexpr char kEditorHelp[] =
    "usage: kestu_editor [options]: makes and changes the rooms of a world\n"
    "  --world DIR             the world to open (default worlds/demo; when missing, the last world opened)\n"
    "  --room NAME             the room shown first (default the world's first room)\n"
    "  --show-map              shows the world map from the start\n"
    "  --play                  starts play mode in the first room shown\n"
    "  --frames N              an unattended run of N frames, 0 to 2147483647, then the program ends\n"
    "                          (default: an interactive run)\n"
    "  --shot FILE             with --frames: saves the last frame as a BMP picture; without a display\n"
    "                          it needs --frames\n"
    "  --check-roundtrip DIR   no window: reads, writes and reads back every room of DIR\n"
    "  --version               prints the version\n"
    "  --help, -h              this text\n"
    "Without a display, run it with SDL_VIDEODRIVER=dummy and --frames. Status 1: SDL, the window or the shot\n"
    "failed, or an unattended run's world or room did not open; status 2: a usage error.\n";
inline constexpr char kDefaultWorld[] = "worlds/demo";

enum class EdAction { run, version, help, checkRoundTrip, usage };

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

// "--help" or "-h" anywhere is answered first, whatever else is wrong;
// "--version" and "--check-roundtrip" act where they stand. An unknown
// argument before them, an option missing its value (the line ends, or an
// option "--x" follows) or a frame count that is not a number from 0 makes
// the action usage, with the problem and then the short usage written on err
// (kEditorShotUsage after a problem with "--shot").
EdOptions edParseOptions(int argc, const char* const* argv, FILE* err = stderr);
// An unattended run: a frame count of 0 or more.
inline bool edUnattended(const EdOptions& o) { return o.frames >= 0; }
// False, with the usage error and kEditorShotUsage written on err, for a
// "--shot" without "--frames" where no display shows the window: that run
// would go on unseen for ever and never take its picture. Elsewhere "--shot"
// without "--frames" is ignored.
bool edShotCanBeTaken(const EdOptions& o, bool displayShown, FILE* err = stderr);
