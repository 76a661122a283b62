// Files and the process, for every program: reading a whole file under a
// limit, replacing a file durably, the executable's folder and the open-files
// limit. Each program keeps its own limits and messages; how a file is read or
// replaced is decided here once. Nothing here prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// ---- Reading a whole file -----------------------------------------------------

// A file's bytes: `size` of them are the file's, followed by the zero padding
// asked for (a parser may read a little past the end without a check).
struct plat_file_bytes {
  std::unique_ptr<uint8_t[]> data;  // owned
  size_t size = 0;
};

// What a read does with a file longer than its limit.
enum plat_read_rule {
  PLAT_READ_REFUSE_ABOVE_LIMIT = 0,  // PLAT_READ_TOO_LARGE, and no bytes
  PLAT_READ_CUT_AT_LIMIT = 1,        // PLAT_READ_OK with the first `limit` bytes
};

enum plat_read_result {
  PLAT_READ_OK = 0,
  PLAT_READ_CANNOT_READ = 1,  // cannot be opened, a folder, a read error, or no memory
  PLAT_READ_TOO_LARGE = 2,    // longer than the limit, under PLAT_READ_REFUSE_ABOVE_LIMIT
  PLAT_READ_NOT_REGULAR = 3,  // a pipe, device, socket or folder, under PLAT_READ_FOUND_IN_FOLDER
};

// Where the path came from, which decides what may stand there.
enum plat_read_origin {
  // Named by the user, who may mean a pipe ("<(...)", a FIFO) and wait for it.
  PLAT_READ_NAMED_BY_USER = 0,
  // Found in a folder (a listing, a fixed name in a world): a regular file
  // only, looked at before it is read, so a FIFO planted there cannot hang the
  // reader and a device cannot feed it.
  PLAT_READ_FOUND_IN_FOLDER = 1,
};

// Reads the file at path whole (`limit` UINT64_MAX: any size), followed by
// `padding` zero bytes; sizes are taken in 64 bits, and a file that states no
// size (a pipe) is read to its end all the same. On anything but PLAT_READ_OK
// *bytes is left empty.
plat_read_result plat_file_read(const char* path, uint64_t limit, plat_read_rule rule, size_t padding,
                                plat_file_bytes* bytes, plat_read_origin origin = PLAT_READ_NAMED_BY_USER);

// ---- Replacing a file durably -------------------------------------------------

struct plat_replace_options {
  // Copies the file being replaced to NAME~ first, as an undo of the save:
  // through a temporary file and a rename, as the file itself; a copy that
  // fails does not stop the save.
  bool backup = false;
  // A symbolic link at path is followed and the file it leads to replaced
  // (the link stays). False replaces whatever stands at path, a link
  // included, so nothing outside the folder is written: for folders whose
  // content comes from elsewhere.
  bool follow_link = true;
};

enum plat_replace_result {
  PLAT_REPLACE_OK = 0,
  PLAT_REPLACE_CANNOT_WRITE = 1,   // the temporary file could not be made, written, synced or closed
  PLAT_REPLACE_CANNOT_RENAME = 2,  // it could not be renamed over the file
};

struct plat_replace_outcome {
  plat_replace_result result = PLAT_REPLACE_OK;
  int error_number = 0;   // errno of the call that failed
  std::string temporary;  // the temporary file's path, for messages
};

// Replaces the file at path by the given bytes: they go to a fresh temporary
// file beside it, NAME.tmp.XXXXXX with six random letters, created
// exclusively (a link, file or pipe already there is never opened), which is
// written, synced and renamed over it; then the folder is synced (a file
// system that cannot sync a folder is no failure). The new file gets the
// replaced regular file's permission bits, or the usual ones under the umask.
// A file that shares the old one's bytes through a hard link keeps them: the
// name gets a new file. On failure the original is untouched and the
// temporary file removed.
plat_replace_outcome plat_file_replace(const char* path, const void* bytes, size_t size,
                                       plat_replace_options options = {});

// Tests only: every write of plat_file_replace fails once this many bytes
// have gone out (SIZE_MAX, the default: never).
void plat_file_set_write_limit(size_t bytes);
// Tests only: the random part of temporary names comes from source (null,
// the default: the OS's generator), so a test can plant something where the
// next temporary file will be asked for. Each byte gives one letter of
// A-Z, a-z, 0-9, modulo 62: bytes of 0 give NAME.tmp.AAAAAA.
void plat_file_set_name_source(bool (*source)(void* bytes, size_t size));

// ---- The process --------------------------------------------------------------

// The folder of the running executable with a trailing '/', or "" when the
// OS does not say.
std::string plat_executable_folder();

// Lifts the soft limit on open files to the hard one; returns the soft limit
// then in force, INT64_MAX for none, -1 when it cannot be read.
int64_t plat_raise_open_file_limit();
