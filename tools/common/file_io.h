// Files for the offline tools beyond the platform's files and folders
// (platform/files.h and platform/folders.h, included for them): writing to a
// stream, finding out ahead whether a file can be written, and the one way
// every tool says that a file could not be read or written. Only the
// messages print, to the stream they are given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/files.h"
#include "platform/folders.h"

// Writes every byte to the stream; false when not all of them went out.
bool kestu_file_write_all(FILE* stream, const void* bytes, size_t size);

// Whether a file can be written at path, asked before a long run whose output
// goes there at its end: 0, or the error number of why not (ENOENT for a
// missing folder, EISDIR for a folder). Nothing is written and nothing is
// left behind: a regular file is opened for writing and closed unchanged, a
// missing one is made and removed again (but the file a dangling link leads
// to, which stays, empty), and a pipe or a device is not opened at all, as
// its reader would see the end of what the probe opened.
int kestu_file_can_write(const char* path);

// ---- Messages -----------------------------------------------------------------

// "PROGRAM: cannot read PATH: REASON\n", the reason in plat_read_reason's
// words ("No such file or directory", "Is a directory", "Permission denied").
void kestu_file_say_unreadable(FILE* err, const char* program, const char* path, plat_read_result result,
                               int error_number);
// "PROGRAM: cannot write PATH: REASON\n", the reason the system's words for
// the error number.
void kestu_file_say_unwritable(FILE* err, const char* program, const char* path, int error_number);
