// The editor's own settings: its preference directory (where Dear ImGui also
// keeps "imgui.ini") and the settings file "kestu_editor.json" in it:
// the recent worlds, newest first, at most 8, so the File menu can offer them
// again and a start without "--world" can fall back to the latest. The file is
// written through a temporary file and a rename, so a failed write keeps the
// old list; a missing, unreadable or malformed file is an empty list.
#pragma once

#include <string>
#include <vector>

struct Editor;

inline constexpr char kSettingsFileName[] = "kestu_editor.json";
inline constexpr size_t kMaxRecentWorlds = 8;
inline constexpr size_t kSettingsReadBytes = 65536;  // only this much of the file is read
inline constexpr size_t kRecentPathBytes = 1023;     // a longer recent path is cut

// ---- The file ----
// Sets prefDir, when empty, to the per-user folder of "kestu"/"editor"
// (created when missing, with its trailing separator; left empty when there is
// none), then reads the settings file (edReadSettings).
void edLoadSettings(Editor& ed);
// The file's bytes for this list: paths without bytes below 0x20, with '"'
// and '\' written as '/'.
std::string edSettingsText(const std::vector<std::string>& recent);
// The recent worlds a settings text holds: the string elements of the root's
// array "recent", at most 8, each cut to 1,023 bytes; empty for anything else.
std::vector<std::string> edRecentFromText(const char* text, size_t length);
// Empties recent and fills it from prefDir + "kestu_editor.json" (the bare
// name, relative to the working directory, when prefDir is empty): the string
// elements of the root's array "recent", at most 8, read from the file's first 65,536 bytes.
void edReadSettings(Editor& ed);
// Writes the file for recent; nothing without a preference directory. A failed
// write is silent and leaves the file as it was.
void edSaveSettings(const Editor& ed);

// ---- Recent worlds ----
// Moves path to the front of recent (dropping equal entries and any beyond
// the eighth) and saves the settings.
void edRememberWorld(Editor& ed, const std::string& path);
// The world to open at start: without "--world", when "worlds/demo" is not a
// directory and the first recent world is one, that recent world; else world.
std::string edStartWorld(const Editor& ed, const std::string& world, bool worldGiven);
