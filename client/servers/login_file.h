// The login file "login.json" ("kestu client login 1") in the client's
// preference folder: the last character name that logged in, offered again
// by the login screen. Failures are silent: without the file the name field
// starts empty.
#pragma once

#include <cstddef>

// Longest character name, and the name buffer's size with its NUL.
inline constexpr size_t KESTU_NAME_CHARS = 16;
inline constexpr size_t KESTU_NAME_BYTES = KESTU_NAME_CHARS + 1;

// The name from a login file's text: at most 16 characters of "name", kept
// only when the name rule accepts them. False (name empty) otherwise.
bool kestu_login_file_parse(const char* text, size_t length, char name[KESTU_NAME_BYTES]);
// Reads "login.json" in the folder (with its trailing separator), at most 512 bytes.
bool kestu_login_file_read(const char* folder, char name[KESTU_NAME_BYTES]);
// Writes the file for a name that passes the name rule, through a temporary
// file in the same folder renamed over the old one, so a failed write leaves
// the old file. False when the name is refused or anything failed.
bool kestu_login_file_write(const char* folder, const char* name);
