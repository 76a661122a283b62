// The editor program: one window on one thread, Dear ImGui over a canvas the
// editor draws itself. edEditorMain reads the command line and prints the
// version, checks a world's round trip, prints the usage text, or opens the
// window and runs the frame loop until the user quits (or, unattended, for a
// number of frames, saving the last one as a BMP).
#pragma once

#include <functional>
#include <string>

struct Editor;
struct EdOptions;

// The whole program; returns its exit status: 0 after a normal quit and after
// "--version", 1 when SDL, the window or the renderer cannot be made, a
// "--shot" was not saved or an unattended run's world or room did not open
// (the reason on standard error, no picture taken), 2 for a usage error. SIGINT, SIGTERM and SIGHUP
// end it at the end of the frame without asking: an interactive run then
// autosaves every modified room, says so in one line on standard error and
// ends with 0 (1 when a room could not be autosaved); an unattended run only
// ends (with 1 when its shot was not taken yet).
int edEditorMain(int argc, char** argv);

// Opens the world the options name (or the newest recent one when
// "worlds/demo" is missing), makes --room's room current, shows the world's
// message or, without one, "no room NAME in DIR" for a room it lacks, and
// starts what --show-map and --play ask for. Returns why the world or --room's
// room did not open, for the program's name to go before: "cannot read DIR:
// REASON", "DIR: no *.room files" or "--room NAME: no such room in DIR";
// empty when both opened. A room that opens but does not load is open.
std::string edOpenStartWorld(Editor& ed, const EdOptions& o);

// ---- Test seam ----
// The program, with eachFrame run in every frame after the interface and
// before the drawing, where a test acts in the running program.
int edEditorMain(int argc, char** argv, const std::function<void(Editor&)>& eachFrame);
