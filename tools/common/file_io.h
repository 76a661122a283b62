// Files for the offline tools beyond the platform's files and folders
// (platform/files.h and platform/folders.h, included for them): writing to a
// stream. Nothing here prints; every call answers with its result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/files.h"
#include "platform/folders.h"

// Writes every byte to the stream; false when not all of them went out.
bool kestu_file_write_all(FILE* stream, const void* bytes, size_t size);
