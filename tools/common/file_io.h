// Files for the offline tools beyond the platform's files and folders
// (platform/files.h and platform/folders.h, included for them): writing to a
// stream, and the one way every tool says that a file could not be read.
// Only the message prints, to the stream it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/files.h"
#include "platform/folders.h"

// Writes every byte to the stream; false when not all of them went out.
bool kestu_file_write_all(FILE* stream, const void* bytes, size_t size);

// ---- Messages -----------------------------------------------------------------

// "PROGRAM: cannot read PATH: REASON\n", the reason in plat_read_reason's
// words ("No such file or directory", "Is a directory", "Permission denied").
void kestu_file_say_unreadable(FILE* err, const char* program, const char* path, plat_read_result result,
                               int error_number);
