/*
 * Writes whole buffers to a stream and checks ahead whether a path can be written, by opening it
 * for append and closing it again. It also formats the two failure messages every tool prints.
 */
#include "tools/common/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool kestu_file_write_all(FILE* stream, const void* bytes, size_t size) {
  // The flush makes a write error that is still held in the stream's buffer show in the result.
  return std::fwrite(bytes, 1, size, stream) == size && std::fflush(stream) == 0;
}

int kestu_file_can_write(const char* path) {
  const plat_path_status found = plat_path_look(path);
  switch (found.kind) {
    case PLAT_PATH_FOLDER:
      return EISDIR;
    case PLAT_PATH_OTHER:
      return 0;
    case PLAT_PATH_UNREADABLE:
      return found.error_number;
    case PLAT_PATH_FILE:
    case PLAT_PATH_NONE:
    case PLAT_PATH_LINK:
      break;
  }
  // Only a path with nothing at all there is removed: a dangling link stays a link.
  const bool made = plat_path_look(path, false).kind == PLAT_PATH_NONE;
  plat_append_file file;
  const plat_append_outcome opened = plat_append_open(&file, path);
  if (opened.result != PLAT_APPEND_OK) return opened.error_number;
  // errno is read right after the close, before plat_remove_file can change it.
  const int closed = plat_append_close(&file) ? 0 : errno;
  // Only a file this probe created is removed; a file already there stays, and the append open
  // added nothing to it.
  if (made) plat_remove_file(path);
  return closed;
}

void kestu_file_say_unreadable(FILE* err, const char* program, const char* path, plat_read_result result,
                               int error_number) {
  std::fprintf(err, "%s: cannot read %s: %s\n", program, path, plat_read_reason(result, error_number).c_str());
}

void kestu_file_say_unwritable(FILE* err, const char* program, const char* path, int error_number) {
  // A failure that set no error number still says that it failed.
  const char* reason = error_number != 0 ? std::strerror(error_number) : "cannot be written";
  std::fprintf(err, "%s: cannot write %s: %s\n", program, path, reason);
}
