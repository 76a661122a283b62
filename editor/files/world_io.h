// A world is a directory: one NAME.room file per room in the canonical room
// text, and "world.json" with the world's name, start room, template and map.
// These are the world's files: reading and writing them, and a room's file
// into its document (opening a whole world into the editor, and writing its
// world file, is app/open_world.h). Saving writes a room or the world file
// to a temporary file beside it, keeps one backup of a room, and renames the
// new text over the old, so that NAME.room always holds either the old or the
// new text complete. Every failure comes back as false with one message for
// the status line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "platform/files.h"

// ---- Limits and texts ----
inline constexpr size_t kWorldTextBytes = 65536;  // the world file is written through a buffer of this size
// A file larger than this is not read: sixteen times the largest room the writer produces (kRoomTextBytes).
inline constexpr size_t kMaxReadBytes = 16 * kRoomTextBytes;
inline constexpr char kRoomNameRule[] = "a room name is 1 to 15 characters: a-z, 0-9, - and _";

// ---- Files ----
// Fills bytes with the whole file. Every file the editor reads is found in a
// world, its library or its autosaves, outside data where a pipe could hang
// the editor: only a regular file is read. False when it is none ("PATH: not
// a regular file" in *error when given), or cannot be opened or read, or
// holds more than kMaxReadBytes ("cannot read PATH: REASON", the system's
// words or "larger than its limit"); bytes is then unspecified.
bool readFile(const std::string& path, std::vector<char>& bytes, std::string* error = nullptr);
// Writes data to a fresh temporary file beside path (path + ".tmp." and six
// random letters), flushed and synchronised, keeps the old path as path + "~"
// when options ask for a backup (a failed copy is ignored unless they require
// it), then renames the temporary file over path. Nothing outside path's
// folder, which is the world's, is ever written: a file that is a link is
// saved into the file it leads to only when that file, every link resolved,
// lies inside the folder (options may say to replace the link itself instead);
// *target, when given, is the file written. On failure nothing is written, no temporary
// file is left and error holds "NAME leads outside the world (TARGET): not
// saved", "cannot copy TARGET to TARGET~", "cannot write " + the temporary
// path or "cannot replace " + path, the last three followed by ": " and the
// system's reason (permission denied, no space).
bool edWriteReplacing(const std::string& path, const char* data, size_t size, const plat_replace_options& options,
                      std::string& error, std::string* target = nullptr);

// ---- Rooms ----
// Reads and parses a room file into room; false with error set to "cannot read " + path
// or path:line: message, and room unspecified.
bool edReadRoomFile(const std::string& path, kestu_roomdesc& room, std::string& error);
// Reads and parses the room file into a clean document without history;
// false with the room's error set ("cannot read " + path, or path:line: message).
bool edLoadRoom(EdRoom& room);
// How the room tool's load check refused a room a save was to write.
enum class EdRefusal { none, wouldNotLoad, mechanism };
// Makes the room's canonical text once, checks that text as the room tool
// loads a room file, writes that same text and marks the document saved.
// False with a message, the document left dirty: the room does not fit the
// writer's buffer, the check refused the text (*refusal, when given, says how,
// and error is "the room tool would not load it" or "mechanism N: MESSAGE"),
// or writing failed.
bool edSaveRoom(EdRoom& room, std::string& error, EdRefusal* refusal = nullptr);
// The content of a new room: the format defaults with this name, 8 players,
// 400 bodies, spawn (0, 2), bounds (-45, -15)..(45, 60), a floor and two walls.
void edEmptyRoom(kestu_roomdesc& room, const std::string& name);
// Names the editor creates or renames to: 1 to 15 of a-z, 0-9, - and _.
// Names of existing files are not held to it.
bool edRoomNameValid(const std::string& name);
