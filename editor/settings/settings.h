// The editor's own settings: its preference directory, "kestu_editor.json"
// there with the list of the worlds opened last, newest first, at most 8, and
// "imgui.ini" with Dear ImGui's window layout.
#pragma once

#include <string>

struct Editor;

inline constexpr char kSettingsFile[] = "kestu_editor.json";
inline constexpr char kLayoutFile[] = "imgui.ini";
inline constexpr size_t kMaxRecent = 8;

// Finds prefDir (when still empty) and reads the recent list; a missing,
// unreadable or malformed file leaves it empty, without a message.
void edLoadSettings(Editor& ed);
// Writes the settings file through a temporary file beside it; nothing
// without a preference directory, and a failed write is silent.
void edSaveSettings(const Editor& ed);
// Moves path, made absolute, to the front of the recent list (at most 8) and saves.
void edRememberWorld(Editor& ed, const std::string& path);
// The path from the root, without "." and ".." steps or a trailing separator;
// the path as it stands when the working folder cannot be read.
std::string edAbsolutePath(const std::string& path);
// The settings file's bytes for a recent list.
std::string edSettingsText(const Editor& ed);
// Reads a recent list from settings bytes: at most 8 strings of at most 1,023 bytes.
void edReadSettings(Editor& ed, const char* bytes, size_t length);

// ---- Window layout ----
// Dear ImGui would rewrite its file in place; it hands the text over instead,
// and the editor keeps it as every other file. Both need a current context.
// Gives ImGui the layout in the preference directory, before its first frame;
// a missing, unreadable or oversized file leaves its defaults.
void edLoadLayout(const Editor& ed);
// Writes ImGui's layout through a temporary file beside it when ImGui asks
// for it, or always when forced (at shut-down); nothing without a preference
// directory, and a failed write is silent.
void edSaveLayout(const Editor& ed, bool force);
