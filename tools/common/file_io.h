// Files for the offline tools: whole-file reads, in-place rewrites that never
// leave a half-written file behind, and directory listings in a fixed order.
// Nothing here prints; every call answers with its result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// A file's bytes; `size` of them are the file's, followed by the padding asked for.
struct kestu_file_bytes {
  std::unique_ptr<uint8_t[]> data;  // owned
  size_t size = 0;
};

enum kestu_file_read_result {
  KESTU_FILE_READ_OK = 0,
  KESTU_FILE_CANNOT_READ = 1,  // cannot be opened, a read error (a directory), or no memory
  KESTU_FILE_TOO_LARGE = 2,    // more than the limit
};

// Reads the whole file when it has at most `limit` bytes (UINT64_MAX: any
// size), followed by `padding` zero bytes. Sizes are taken in 64 bits. A file
// over the limit gives its first limit + 1 bytes with KESTU_FILE_TOO_LARGE.
kestu_file_read_result kestu_file_read(const char* path, uint64_t limit, size_t padding, kestu_file_bytes* bytes);

// Replaces the file at path by the given bytes: they are written to a new file
// in the same folder, which takes the original's permission bits and is then
// renamed over it. False on any failure, with the original untouched and the
// new file removed.
bool kestu_file_replace(const char* path, const void* bytes, size_t size);

// Writes every byte to the stream; false when not all of them went out.
bool kestu_file_write_all(FILE* stream, const void* bytes, size_t size);

// The names in a directory other than "." and "..", sorted bytewise so every
// file system lists a world in the same order. False when it cannot be opened.
bool kestu_dir_list(const char* path, std::vector<std::string>* names);

// "dir/name", however long either is.
std::string kestu_path_join(const char* dir, const char* name);

// Tests only: every write of kestu_file_replace fails once this many bytes
// have gone out (SIZE_MAX, the default, never).
void kestu_file_set_write_limit(size_t bytes);
