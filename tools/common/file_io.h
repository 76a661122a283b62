// Files for the offline tools beyond the platform's whole-file reads and
// durable replacement (platform/files.h, included for them): writing to a
// stream and directory listings in a fixed order. Nothing here prints; every
// call answers with its result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"

// Writes every byte to the stream; false when not all of them went out.
bool kestu_file_write_all(FILE* stream, const void* bytes, size_t size);

// The names in a directory other than "." and "..", sorted bytewise so every
// file system lists a world in the same order. False when it cannot be opened.
bool kestu_dir_list(const char* path, std::vector<std::string>* names);

// "dir/name", however long either is.
std::string kestu_path_join(const char* dir, const char* name);
