// The editor's own settings: its preference directory (where Dear ImGui
// keeps "imgui.ini") and "kestu_editor.json" there, the list of the worlds
// opened last, newest first, at most 8.
#pragma once

#include <string>

struct Editor;

inline constexpr char kSettingsFile[] = "kestu_editor.json";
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
