#include "platform/files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "platform/platform.h"

namespace {

size_t g_write_limit = SIZE_MAX;
bool (*g_name_source)(void* bytes, size_t size) = nullptr;

// Names drawn for one temporary file before giving up: a clash needs a name
// planted in advance, and the names cannot be guessed, so a few draws outlast
// chance.
constexpr int kTemporaryNameDraws = 16;
constexpr size_t kTemporaryNameLetters = 6;
static_assert(PLAT_REPLACE_TEMPORARY_EXTRA == sizeof ".tmp." - 1 + kTemporaryNameLetters);

// A descriptor closed when it goes out of scope, unless released.
struct Descriptor {
  int fd = -1;
  explicit Descriptor(int f) : fd(f) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

// Reads up to `size` bytes, retrying after a signal; the count read, or -1.
int64_t ReadSome(int fd, uint8_t* into, uint64_t size) {
  for (;;) {
    ssize_t n = read(fd, into, size_t(size));
    if (n >= 0) return int64_t(n);
    if (errno != EINTR) return -1;
  }
}

bool WriteAll(int fd, const uint8_t* bytes, size_t size) {
  size_t allowed = size < g_write_limit ? size : g_write_limit;
  size_t done = 0;
  while (done < allowed) {
    ssize_t n = write(fd, bytes + done, allowed - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;  // a write that takes nothing leaves errno as it was
      return false;
    }
    done += size_t(n);
  }
  if (allowed < size) errno = ENOSPC;
  return allowed == size;
}

bool SyncDescriptor(int fd) {
  while (fsync(fd) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// The file a path finally names: each symbolic link on the last component is
// followed, a relative one from the link's own folder. A dangling link names
// the file it would lead to, which the replace then creates. Gives up after
// as many links as the OS follows.
std::string FinalTarget(const char* path) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::string link(size_t(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
    ssize_t n = readlink(at.c_str(), link.data(), link.size());
    if (n <= 0 || size_t(n) >= link.size()) return at;
    link.resize(size_t(n));
    if (link[0] == '/') {
      at = link;
    } else {
      size_t slash = at.find_last_of('/');
      if (slash == std::string::npos) {
        at = link;
      } else {
        at.resize(slash + 1);
        at += link;
      }
    }
  }
  return at;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The path with every link resolved, as the OS resolves it; empty with errno
// when some part of it is missing or cannot be searched.
std::string Real(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::string();
  std::string out = real;
  free(real);
  return out;
}

// Where a replace of `target` writes, with every link resolved: its folder
// resolved and its last part, which FinalTarget has already followed (or
// which names a file not made yet, so cannot be resolved itself). A last
// part of "", "." or ".." names a folder, resolved whole.
std::string ResolvedTarget(const std::string& target) {
  const size_t slash = target.find_last_of('/');
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return Real(target);
  std::string folder = Real(FolderOf(target));
  if (folder.empty()) return folder;
  if (folder.back() != '/') folder += '/';
  return folder + name;
}

// Whether `path` lies below `folder`, both resolved; the folder itself is
// not inside itself.
bool Below(const std::string& path, const std::string& folder) {
  if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
  return folder.back() == '/' || path[folder.size()] == '/';
}

// A fresh file beside `name`, NAME.tmp. and random letters, open for writing.
// It is created exclusively: whatever stood at a drawn name before (a link, a
// hard link to someone's file, a pipe) is never opened, and another name is
// drawn. -1 with errno when none could be made; *path names the last tried.
int CreateTemporary(const std::string& name, mode_t mode, std::string* path) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  *path = name + ".tmp";
  for (int draw = 0; draw < kTemporaryNameDraws; ++draw) {
    uint8_t random[kTemporaryNameLetters];
    const bool drawn =
        g_name_source != nullptr ? g_name_source(random, sizeof random) : plat_random_bytes(random, sizeof random);
    if (!drawn) return -1;
    *path = name + ".tmp.";
    for (uint8_t b : random) path->push_back(kLetters[b % (sizeof kLetters - 1)]);
    const int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Syncs and closes a temporary file: everything up to the close must succeed,
// as a full disk may show only at the sync or the close, and renaming a cut
// file over the original would lose it. False with errno set, the file closed.
bool Complete(Descriptor* file, bool written) {
  written = written && SyncDescriptor(file->fd);
  int error = errno;
  if (close(file->fd) != 0 && written) {
    written = false;
    error = errno;
  }
  file->fd = -1;
  errno = error;
  return written;
}

// The backup is a copy, so the original keeps its inode, links and owner
// until the rename. It is made as the file itself is, in a fresh temporary
// file renamed over NAME~: a link, hard link or pipe planted at NAME~ is
// replaced, never written through. A copy that fails leaves the old backup
// and gives false with errno; what is no regular file has nothing to copy.
bool CopyToBackup(const std::string& target) {
  Descriptor from(open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (from.fd < 0 || fstat(from.fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return true;
  const std::string backup = target + "~";
  std::string temporary;
  Descriptor to(CreateTemporary(backup, 0600, &temporary));
  if (to.fd < 0) return false;
  bool copied = fchmod(to.fd, st.st_mode & 07777) == 0;
  uint8_t chunk[65536];
  while (copied) {
    const int64_t n = ReadSome(from.fd, chunk, sizeof chunk);
    if (n <= 0) {
      copied = n == 0;
      break;
    }
    copied = WriteAll(to.fd, chunk, size_t(n));
  }
  if (Complete(&to, copied) && rename(temporary.c_str(), backup.c_str()) == 0) return true;
  const int error = errno;
  unlink(temporary.c_str());
  errno = error;
  return false;
}

// Waits until the file may take more, or the deadline (plat_ticks) passes;
// false once it has. A deadline of 0 has always passed.
bool WaitForRoom(int fd, uint64_t deadline) {
  const uint64_t now = plat_ticks();
  if (now >= deadline) return false;
  pollfd room{fd, POLLOUT, 0};
  const uint64_t left_ms = (deadline - now + 999999) / 1000000;
  poll(&room, 1, left_ms < uint64_t(INT_MAX) ? int(left_ms) : INT_MAX);
  return true;
}

// Opens a file for reading as its origin allows; *st describes what was
// opened, and *error_number why it could not be.
plat_read_result OpenForReading(const char* path, plat_read_origin origin, Descriptor* file, struct stat* st,
                                int* error_number) {
  *error_number = 0;
  const bool regular_only = origin == PLAT_READ_FOUND_IN_FOLDER;
  auto failed = [&](int e) {
    *error_number = e;
    return PLAT_READ_CANNOT_READ;
  };
  // Looked at before it is opened, so a device is never opened at all, and
  // opened without waiting, so a pipe that took the name since cannot hang.
  if (regular_only) {
    if (stat(path, st) != 0) return failed(errno);
    if (!S_ISREG(st->st_mode)) return PLAT_READ_NOT_REGULAR;
  }
  file->fd = open(path, O_RDONLY | O_CLOEXEC | (regular_only ? O_NONBLOCK : 0));
  if (file->fd < 0) return failed(errno);
  if (fstat(file->fd, st) != 0) return failed(errno);
  if (regular_only && !S_ISREG(st->st_mode)) return PLAT_READ_NOT_REGULAR;
  if (S_ISDIR(st->st_mode)) return failed(EISDIR);
  return PLAT_READ_OK;
}

}  // namespace

// error_number is written through the reference `why`, which the check cannot see.
// NOLINTBEGIN(readability-non-const-parameter)
plat_read_result plat_file_read(const char* path, uint64_t limit, plat_read_rule rule, size_t padding,
                                plat_file_bytes* bytes, plat_read_origin origin, int* error_number) {
  // NOLINTEND(readability-non-const-parameter)
  bytes->data.reset();
  bytes->size = 0;
  int ignored = 0;
  int& why = error_number != nullptr ? *error_number : ignored;
  auto failed = [&](int e) {
    why = e;
    return PLAT_READ_CANNOT_READ;
  };
  struct stat st;
  Descriptor file(-1);
  const plat_read_result opened = OpenForReading(path, origin, &file, &st, &why);
  if (opened != PLAT_READ_OK) return opened;

  // Read to the end or one byte past the limit, in a buffer that starts at
  // the stated size and grows for files that state none.
  uint64_t stop = limit == UINT64_MAX ? limit : limit + 1;
  uint64_t capacity = uint64_t(st.st_size > 0 ? st.st_size : 0) + 1;
  if (capacity > stop) capacity = stop;
  std::unique_ptr<uint8_t[]> data;
  uint64_t got = 0;
  for (;;) {
    if (capacity > SIZE_MAX - padding) return failed(ENOMEM);
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[size_t(capacity) + padding]);
    if (!grown) return failed(ENOMEM);
    if (got > 0) std::memcpy(grown.get(), data.get(), size_t(got));
    data = std::move(grown);
    while (got < capacity) {
      int64_t n = ReadSome(file.fd, data.get() + got, capacity - got);
      if (n < 0) return failed(errno);
      if (n == 0) break;
      got += uint64_t(n);
    }
    if (got < capacity || capacity == stop) break;
    capacity = capacity > stop / 2 ? stop : capacity * 2;
  }
  if (got > limit) {
    if (rule == PLAT_READ_REFUSE_ABOVE_LIMIT) {
      why = EFBIG;
      return PLAT_READ_TOO_LARGE;
    }
    got = limit;
  }
  std::memset(data.get() + got, 0, size_t(capacity - got) + padding);
  bytes->data = std::move(data);
  bytes->size = size_t(got);
  return PLAT_READ_OK;
}

plat_replace_outcome plat_file_replace(const char* path, const void* bytes, size_t size, plat_replace_options options) {
  plat_replace_outcome outcome;
  const std::string target = options.follow_link ? FinalTarget(path) : std::string(path);
  outcome.target = target;
  auto fail = [&outcome](plat_replace_result result) {
    outcome.result = result;
    outcome.error_number = errno;
    return outcome;
  };

  // A path that is no link names a file of its own folder; a link is judged
  // by where the OS takes it, folders that are links included, before
  // anything is made.
  if (options.follow_link && options.follow_only_inside && target != path) {
    const std::string folder = Real(FolderOf(path));
    const std::string resolved = folder.empty() ? folder : ResolvedTarget(target);
    if (resolved.empty()) {
      outcome.temporary = target;
      return fail(PLAT_REPLACE_CANNOT_WRITE);
    }
    if (!Below(resolved, folder)) {
      outcome.target = resolved;
      errno = 0;
      return fail(PLAT_REPLACE_OUTSIDE);
    }
  }

  // Only a regular file's mode is kept: a link's or a pipe's says nothing of
  // what the file should be. The temporary file is private until it has the
  // mode it will keep, so no one can open it with wider rights meanwhile.
  struct stat original;
  const bool exists = lstat(target.c_str(), &original) == 0 && S_ISREG(original.st_mode);
  Descriptor file(CreateTemporary(target, exists ? 0600 : 0666, &outcome.temporary));
  if (file.fd < 0) return fail(PLAT_REPLACE_CANNOT_WRITE);
  const bool written = (!exists || fchmod(file.fd, original.st_mode & 07777) == 0) &&
                       WriteAll(file.fd, static_cast<const uint8_t*>(bytes), size);
  if (!Complete(&file, written)) {
    const int error = errno;
    unlink(outcome.temporary.c_str());
    errno = error;
    return fail(PLAT_REPLACE_CANNOT_WRITE);
  }

  if (options.backup && exists && !CopyToBackup(target) && options.backup_required) {
    const int error = errno;
    unlink(outcome.temporary.c_str());
    errno = error;
    return fail(PLAT_REPLACE_CANNOT_BACK_UP);
  }
  if (rename(outcome.temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    unlink(outcome.temporary.c_str());
    errno = error;
    return fail(PLAT_REPLACE_CANNOT_RENAME);
  }
  // The rename is durable only once the folder's entry is on the disk.
  Descriptor folder(open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.fd >= 0) SyncDescriptor(folder.fd);
  return outcome;
}

plat_file_reader::~plat_file_reader() { plat_file_close(this); }

plat_read_result plat_file_open(plat_file_reader* reader, const char* path, plat_read_origin origin,
                                int* error_number) {
  plat_file_close(reader);
  struct stat st;
  Descriptor file(-1);
  int ignored = 0;
  const plat_read_result opened =
      OpenForReading(path, origin, &file, &st, error_number != nullptr ? error_number : &ignored);
  if (opened == PLAT_READ_OK) std::swap(reader->fd, file.fd);
  return opened;
}

int64_t plat_file_read_some(plat_file_reader* reader, void* into, size_t capacity) {
  if (reader->fd < 0) return -1;
  return ReadSome(reader->fd, static_cast<uint8_t*>(into), capacity);
}

void plat_file_close(plat_file_reader* reader) {
  if (reader->fd >= 0) close(reader->fd);
  reader->fd = -1;
}

std::string plat_read_reason(plat_read_result result, int error_number) {
  if (result == PLAT_READ_NOT_REGULAR) return "not a regular file";
  if (result == PLAT_READ_TOO_LARGE) return "larger than its limit";
  if (error_number == 0) return "cannot be read";
  return std::strerror(error_number);
}

plat_append_file::~plat_append_file() { plat_append_close(this); }

plat_append_outcome plat_append_open(plat_append_file* file, const char* path, plat_append_options options) {
  plat_append_close(file);
  plat_append_outcome outcome;
  const bool shared = options.origin == PLAT_APPEND_IN_SHARED_FOLDER;
  // In a shared folder nothing is cut before the file has been looked at;
  // a file the user names is emptied at the opening, as a pipe or a device
  // cannot be afterwards.
  int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC;
  if (shared) flags |= O_NOFOLLOW | O_NONBLOCK;
  if (options.never_wait) flags |= O_NONBLOCK;
  if (!shared && options.empty_first) flags |= O_TRUNC;
  Descriptor opened(open(path, flags, 0644));
  if (opened.fd < 0) {
    outcome.error_number = errno;
    // O_NOFOLLOW says ELOOP for a link; a pipe without a reader says ENXIO.
    struct stat st;
    const bool pipe_without_reader = errno == ENXIO && stat(path, &st) == 0 && S_ISFIFO(st.st_mode);
    outcome.result = shared && errno == ELOOP   ? PLAT_APPEND_LINK
                     : shared && errno == ENXIO ? PLAT_APPEND_NOT_REGULAR
                     : pipe_without_reader      ? PLAT_APPEND_NO_READER
                                                : PLAT_APPEND_CANNOT_OPEN;
    return outcome;
  }
  if (shared) {
    struct stat st;
    const bool looked = fstat(opened.fd, &st) == 0;
    if (looked && !S_ISREG(st.st_mode)) {
      outcome.result = PLAT_APPEND_NOT_REGULAR;
    } else if (looked && st.st_nlink > 1) {
      outcome.result = PLAT_APPEND_SHARED;
    } else if (!looked || (options.empty_first && ftruncate(opened.fd, 0) != 0)) {
      outcome.result = PLAT_APPEND_CANNOT_OPEN;
      outcome.error_number = errno;
    }
    if (outcome.result != PLAT_APPEND_OK) return outcome;
  }
  // never_wait may name a pipe or a device, which has no disk to sync.
  struct stat st;
  const bool can_sync = !options.never_wait || (fstat(opened.fd, &st) == 0 && S_ISREG(st.st_mode));
  std::swap(file->fd, opened.fd);
  file->sync = options.sync_each_write && can_sync;
  return outcome;
}

bool plat_append_write(plat_append_file* file, const void* bytes, size_t size) {
  if (file->fd < 0) {
    errno = EBADF;
    return false;
  }
  return WriteAll(file->fd, static_cast<const uint8_t*>(bytes), size) && (!file->sync || SyncDescriptor(file->fd));
}

static_assert(PLAT_APPEND_WHOLE_BYTES <= PIPE_BUF, "a pipe takes up to PIPE_BUF bytes whole");

int64_t plat_append_write_now(plat_append_file* file, const void* bytes, size_t size) {
  if (file->fd < 0) {
    errno = EBADF;
    return -1;
  }
  const auto* from = static_cast<const uint8_t*>(bytes);
  const size_t allowed = size < g_write_limit ? size : g_write_limit;
  size_t done = 0;
  while (done < allowed) {
    const ssize_t n = write(file->fd, from + done, allowed - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return int64_t(done);
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return -1;
    }
    done += size_t(n);
  }
  if (allowed < size) {
    errno = ENOSPC;
    return -1;
  }
  if (file->sync && !SyncDescriptor(file->fd)) return -1;
  return int64_t(done);
}

bool plat_append_close(plat_append_file* file) {
  if (file->fd < 0) return true;
  const bool closed = close(file->fd) == 0;
  file->fd = -1;
  return closed;
}

plat_append_line_result plat_append_line(plat_append_lines* lines, const void* text, size_t size, int wait_ms) {
  lines->lines += 1;
  if (!lines->file.is_open()) {
    lines->dropped += 1;
    return PLAT_APPEND_LINE_DROPPED;
  }
  const uint64_t deadline = wait_ms > 0 ? plat_ticks() + uint64_t(wait_ms) * 1000000ull : 0;
  bool begun = false;  // its first bytes went out: the line is now the one its end belongs to
  do {
    if (!plat_append_line_rest(lines)) {
      // A begun line was the cut one, counted already.
      if (!begun) lines->dropped += 1;
      return PLAT_APPEND_LINE_REFUSED;
    }
    if (!begun && lines->rest.empty()) {
      const int64_t n = plat_append_write_now(&lines->file, text, size);
      if (n < 0) {
        lines->dropped += 1;
        return PLAT_APPEND_LINE_REFUSED;
      }
      if (n > 0) {
        begun = true;
        lines->rest.assign(static_cast<const char*>(text) + n, size - size_t(n));
      }
    }
    if (begun && lines->rest.empty()) return PLAT_APPEND_LINE_TAKEN;
  } while (WaitForRoom(lines->file.fd, deadline));
  if (begun) return PLAT_APPEND_LINE_TAKEN;
  lines->dropped += 1;
  return PLAT_APPEND_LINE_DROPPED;
}

bool plat_append_line_rest(plat_append_lines* lines) {
  if (lines->rest.empty()) return true;
  const int64_t n = plat_append_write_now(&lines->file, lines->rest.data(), lines->rest.size());
  if (n < 0) {
    const int error = errno;
    lines->rest.clear();
    lines->dropped += 1;
    errno = error;
    return false;
  }
  lines->rest.erase(0, size_t(n));
  return true;
}

bool plat_append_lines_close(plat_append_lines* lines) {
  if (!lines->rest.empty()) lines->dropped += 1;
  lines->rest.clear();
  return plat_append_close(&lines->file);
}

bool plat_path_is_descriptor(const char* path, int fd) {
  struct stat named, opened;
  return stat(path, &named) == 0 && fstat(fd, &opened) == 0 && named.st_dev == opened.st_dev &&
         named.st_ino == opened.st_ino;
}

void plat_file_set_write_limit(size_t bytes) { g_write_limit = bytes; }

void plat_file_set_name_source(bool (*source)(void* bytes, size_t size)) { g_name_source = source; }

namespace {

// What a named write finds at path: 0 with *regular telling a regular file
// (or nothing yet) from a pipe or device, else the error number (EISDIR for a
// folder).
int NamedTarget(const char* path, bool* regular) {
  struct stat st;
  if (stat(path, &st) != 0) {
    *regular = true;
    return errno == ENOENT ? 0 : errno;  // nothing there yet: the replace makes it, or says why not
  }
  if (S_ISDIR(st.st_mode)) return EISDIR;
  *regular = S_ISREG(st.st_mode);
  return 0;
}

}  // namespace

// How long a pipe named for a whole file may take nothing before it is given up.
constexpr int64_t kNamedStallMs = 2000;

int plat_file_write_named(const char* path, const void* bytes, size_t size) {
  bool regular = true;
  if (const int refused = NamedTarget(path, &regular)) return refused;
  if (regular) {
    const plat_replace_outcome outcome = plat_file_replace(path, bytes, size);
    if (outcome.result == PLAT_REPLACE_OK) return 0;
    return outcome.error_number != 0 ? outcome.error_number : EIO;
  }
  // A pipe is not waited for: one without a reader is refused at once (ENXIO), and one whose reader takes nothing
  // for kNamedStallMs is given up (EAGAIN), so a planted FIFO never holds the program.
  plat_append_options in_place;
  in_place.empty_first = true;
  in_place.never_wait = true;
  plat_append_file file;
  const plat_append_outcome opened = plat_append_open(&file, path, in_place);
  if (opened.result != PLAT_APPEND_OK) return opened.error_number != 0 ? opened.error_number : EIO;
  const auto* from = static_cast<const uint8_t*>(bytes);
  size_t done = 0;
  int error = 0;
  while (done < size && error == 0) {
    const uint64_t deadline = plat_ticks() + uint64_t(kNamedStallMs) * 1000000ull;
    int64_t n = 0;
    do {
      n = plat_append_write_now(&file, from + done, size - done);
    } while (n == 0 && WaitForRoom(file.fd, deadline));
    if (n < 0) error = errno;
    if (n == 0) error = EAGAIN;
    if (n > 0) done += size_t(n);
  }
  // A device may refuse only at the close what it took before.
  if (!plat_append_close(&file) && error == 0) return errno;
  return error;
}

int plat_file_write_named_check(const char* path) {
  bool regular = true;
  if (const int refused = NamedTarget(path, &regular)) return refused;
  if (!regular) return 0;
  std::string temporary;
  errno = 0;
  const int fd = CreateTemporary(FinalTarget(path), 0600, &temporary);
  if (fd < 0) return errno != 0 ? errno : EIO;
  close(fd);
  unlink(temporary.c_str());
  return 0;
}

std::string plat_executable_folder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0 || size_t(n) >= sizeof path) return std::string();
  const std::string full(path, size_t(n));
  const size_t cut = full.find_last_of('/');
  if (cut == std::string::npos) return std::string();
  return full.substr(0, cut + 1);
}

int64_t plat_raise_open_file_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > rlim_t(INT64_MAX)) return INT64_MAX;
  return int64_t(limit.rlim_cur);
}
