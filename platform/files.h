// Files and the process, for every program: reading a whole file under a
// limit or in pieces, replacing a file durably, appending lines (to a pipe
// whose reader may stop reading, too), the executable's folder and the
// open-files limit. Each program keeps its own limits and messages; how a
// file is read, replaced or appended to is decided here once. Nothing here
// prints. Folders: platform/folders.h.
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
// *bytes is left empty, and *error_number (when given) says why: the
// system's error number of the step that failed (EISDIR for a folder, ENOMEM
// when memory ran out, EFBIG past the limit), 0 on success.
plat_read_result plat_file_read(const char* path, uint64_t limit, plat_read_rule rule, size_t padding,
                                plat_file_bytes* bytes, plat_read_origin origin = PLAT_READ_NAMED_BY_USER,
                                int* error_number = nullptr);

// Why a read failed, for a message after the path ("cannot read PATH: REASON"):
// the system's words for the error number, or what the result says when it has
// none ("not a regular file", "larger than its limit").
std::string plat_read_reason(plat_read_result result, int error_number);

// ---- Reading a file in pieces -------------------------------------------------

// For a file that may be too long to hold at once (a long run's metrics): it
// is opened as plat_file_read opens it, then read in order a piece at a time.
// Closed when it goes out of scope.
struct plat_file_reader {
  int fd = -1;
  plat_file_reader() = default;
  plat_file_reader(const plat_file_reader&) = delete;
  plat_file_reader& operator=(const plat_file_reader&) = delete;
  ~plat_file_reader();
};

// Opens the file for reading; PLAT_READ_CANNOT_READ or PLAT_READ_NOT_REGULAR
// as plat_file_read says them (and *error_number), with the reader left closed.
plat_read_result plat_file_open(plat_file_reader* reader, const char* path,
                                plat_read_origin origin = PLAT_READ_NAMED_BY_USER, int* error_number = nullptr);
// Reads the next bytes, up to capacity: their count, 0 at the end, -1 on a
// read error (the reader stays open, and a later call may go on).
int64_t plat_file_read_some(plat_file_reader* reader, void* into, size_t capacity);
void plat_file_close(plat_file_reader* reader);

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
  // With follow_link: a link is followed only when the file it leads to,
  // every link on the way resolved, lies inside the folder path stands in (at
  // any depth); otherwise nothing is written. For a folder whose content comes
  // from elsewhere, where a link may be its own arrangement or a trap.
  bool follow_only_inside = false;
  // With backup: a copy that fails stops the save, for bytes kept nowhere
  // else. A file that is not a regular one has no bytes to keep.
  bool backup_required = false;
};

enum plat_replace_result {
  PLAT_REPLACE_OK = 0,
  PLAT_REPLACE_CANNOT_WRITE = 1,    // the temporary file could not be made, written, synced or closed
  PLAT_REPLACE_CANNOT_RENAME = 2,   // it could not be renamed over the file
  PLAT_REPLACE_OUTSIDE = 3,         // the link leads outside the folder, under follow_only_inside
  PLAT_REPLACE_CANNOT_BACK_UP = 4,  // the copy to NAME~ failed, under backup_required
};

struct plat_replace_outcome {
  plat_replace_result result = PLAT_REPLACE_OK;
  int error_number = 0;   // errno of the call that failed
  std::string temporary;  // the temporary file's path (the target's when none was tried), for messages
  // The file replaced (or refused): path, or where its link leads; under
  // PLAT_REPLACE_OUTSIDE with every link resolved.
  std::string target;
};

// Replaces the file at path by the given bytes: they go to a fresh temporary
// file beside it, NAME.tmp.XXXXXX with six random letters, created
// exclusively (a link, file or pipe already there is never opened), which is
// written, synced and renamed over it; then the folder is synced (a file
// system that cannot sync a folder is no failure). The new file gets the
// replaced regular file's permission bits, or the usual ones under the umask.
// A file that shares the old one's bytes through a hard link keeps them: the
// name gets a new file. On failure the original is untouched and the
// temporary file removed; under PLAT_REPLACE_OUTSIDE nothing was created at
// all, not even a temporary file.
plat_replace_outcome plat_file_replace(const char* path, const void* bytes, size_t size,
                                       plat_replace_options options = {});
// Bytes the temporary file's name adds to the file's: ".tmp." and six letters.
inline constexpr size_t PLAT_REPLACE_TEMPORARY_EXTRA = 11;

// Tests only: every write of plat_file_replace and plat_append_write fails
// with ENOSPC once this many of its bytes have gone out (SIZE_MAX, the
// default: never).
void plat_file_set_write_limit(size_t bytes);
// Tests only: the random part of temporary names comes from source (null,
// the default: the OS's generator), so a test can plant something where the
// next temporary file will be asked for. Each byte gives one letter of
// A-Z, a-z, 0-9, modulo 62: bytes of 0 give NAME.tmp.AAAAAA.
void plat_file_set_name_source(bool (*source)(void* bytes, size_t size));

// ---- Appending lines ----------------------------------------------------------

// A file written in order, a line at a time: each write is one system call
// on a file opened for appending, so a line reaches the file whole or not at
// all when the process dies, and another process appending to the same file
// puts its lines before or after one, never inside it. Closed when it goes
// out of scope.
struct plat_append_file {
  int fd = -1;
  bool sync = false;
  plat_append_file() = default;
  plat_append_file(const plat_append_file&) = delete;
  plat_append_file& operator=(const plat_append_file&) = delete;
  ~plat_append_file();
  bool is_open() const { return fd >= 0; }
};

// Where the path came from, which decides what may stand there.
enum plat_append_origin {
  // Named by the user: a link is followed, and a pipe or a device (a dump to
  // /dev/stdout) is written as it is.
  PLAT_APPEND_NAMED_BY_USER = 0,
  // A fixed name in a folder others may write to: what was planted there is
  // refused before anything is cut or written: a symbolic link, anything but
  // a regular file (opened without waiting, so a pipe cannot hang the
  // opening), and a file that shares its bytes with another name.
  PLAT_APPEND_IN_SHARED_FOLDER = 1,
};

struct plat_append_options {
  // Emptied when opened, as a file written anew; else lines follow what the
  // file holds. A missing file is made either way.
  bool empty_first = false;
  // Each write reaches the disk before it returns: for lines a crash of the
  // machine must not lose.
  bool sync_each_write = false;
  plat_append_origin origin = PLAT_APPEND_NAMED_BY_USER;
  // Opened and written without ever waiting, for output whose reader must
  // not hold the writer: a pipe without a reader is not waited for
  // (PLAT_APPEND_NO_READER: the caller may try again later), and writes go
  // through plat_append_write_now. With sync_each_write only a regular file
  // is synced: a pipe or a device has no disk to reach.
  bool never_wait = false;
};

enum plat_append_result {
  PLAT_APPEND_OK = 0,
  PLAT_APPEND_CANNOT_OPEN = 1,  // the system refused it: error_number says why
  PLAT_APPEND_LINK = 2,         // a symbolic link, under PLAT_APPEND_IN_SHARED_FOLDER
  PLAT_APPEND_NOT_REGULAR = 3,  // a pipe, device, socket or folder, likewise
  PLAT_APPEND_SHARED = 4,       // a file with a second name (a hard link), likewise
  PLAT_APPEND_NO_READER = 5,    // a pipe nobody reads yet, under never_wait
};

struct plat_append_outcome {
  plat_append_result result = PLAT_APPEND_OK;
  int error_number = 0;  // errno of the call that failed
};

// Opens (making it when missing, under the usual mode 0644 less the umask)
// the file at path for appending. On anything but PLAT_APPEND_OK the file is
// left closed, and a file that was there keeps its bytes.
plat_append_outcome plat_append_open(plat_append_file* file, const char* path, plat_append_options options = {});
// Appends the bytes with one write (a signal or a short write goes on with
// the rest), synced when the file was opened so. False with errno when not
// every byte reached the file (or the disk): the bytes before may have.
bool plat_append_write(plat_append_file* file, const void* bytes, size_t size);
// For a file opened with never_wait: writes what the file takes at once,
// without waiting, and returns how many bytes that was: all of them (synced
// when the file was opened so), or fewer or 0 when a pipe is full (a pipe
// takes a write of up to PLAT_APPEND_WHOLE_BYTES bytes whole or not at all).
// -1 with errno when the file refuses them (EPIPE: the pipe's reader has
// gone); bytes before may have gone out.
int64_t plat_append_write_now(plat_append_file* file, const void* bytes, size_t size);
inline constexpr size_t PLAT_APPEND_WHOLE_BYTES = 4096;
// False with errno when the close reports an error; the file is closed either way.
bool plat_append_close(plat_append_file* file);

// ---- Appending whole lines without waiting ------------------------------------

// Lines for a file the user names that may be a pipe whose reader stops
// reading (a metrics or report FIFO), opened with never_wait: each line goes
// out whole or is dropped and counted, and the writer is never held. A pipe
// takes only the start of a line longer than PLAT_APPEND_WHOLE_BYTES, or of
// one that finds it nearly full: the end is kept and goes out before any
// other line, so that its reader sees whole lines, and a line offered
// meanwhile is dropped. What to do about a refusal, a pipe without a reader
// and the messages stays the caller's.
struct plat_append_lines {
  plat_append_file file;  // opened by the caller with never_wait; closed by plat_append_lines_close
  std::string rest;       // the end of a line the file took in part
  uint64_t lines = 0;     // lines offered
  uint64_t dropped = 0;   // of those, lines no reader gets whole
};

enum plat_append_line_result {
  PLAT_APPEND_LINE_TAKEN = 0,    // out, or begun with its end to follow before any other line
  PLAT_APPEND_LINE_DROPPED = 1,  // not taken (a full pipe, the end of a line before it still out, a closed file)
  PLAT_APPEND_LINE_REFUSED = 2,  // refused (errno; EPIPE: the reader has gone), with the line cut before it
};

// Offers one line (its text ends in '\n'); a line not taken is counted, and
// so is one the refusal leaves cut. wait_ms > 0 waits up to that long for a
// full pipe to take the whole line; 0 never waits. On a refusal the file
// stays open: the caller closes it, or tries again.
plat_append_line_result plat_append_line(plat_append_lines* lines, const void* text, size_t size, int wait_ms = 0);
// Writes what the file takes now of the end of a line taken in part, so that
// it leaves even when no other line follows. False with errno when the file
// refuses it: that line is lost, and counted.
bool plat_append_line_rest(plat_append_lines* lines);
// Closes the file, counting a line still cut; false with errno as plat_append_close.
bool plat_append_lines_close(plat_append_lines* lines);

// Whether path names the file the descriptor is open on (the same device and
// file): /dev/stdout, or the file a shell's `>` opened for standard output.
// Lines for it then go through that descriptor, whose offset a second opening
// of the file would not share.
bool plat_path_is_descriptor(const char* path, int fd);

// ---- Writing a whole file the user names --------------------------------------

// Output written once and whole to a path the user names (a picture): what
// stands there decides how. A regular file, or nothing yet, is replaced
// durably through plat_file_replace (a link followed); a pipe or a device
// (/dev/stdout) is emptied and written as it stands, through the append door,
// since a rename would put a file in the device's place; a folder is refused.
// 0, or the system's error number of the step that failed (EISDIR for a
// folder, ENOENT for a missing folder, ENOSPC for a full disk, ENXIO for a
// pipe nobody reads, EAGAIN for one whose reader took nothing for 2 s); a
// regular file that was there then keeps its bytes.
int plat_file_write_named(const char* path, const void* bytes, size_t size);
// Whether plat_file_write_named could write path now, asked before a long
// run whose output goes there at its end: 0, or the error number it would
// fail with. Nothing is written and nothing is left behind: beside a regular
// or missing file a temporary file is made as the replace makes it, and
// removed at once; a pipe or a device is not opened, as its reader would see
// the end of what the probe opened.
int plat_file_write_named_check(const char* path);

// ---- The process --------------------------------------------------------------

// The folder of the running executable with a trailing '/', or "" when the
// OS does not say.
std::string plat_executable_folder();

// Lifts the soft limit on open files to the hard one; returns the soft limit
// then in force, INT64_MAX for none, -1 when it cannot be read.
int64_t plat_raise_open_file_limit();
