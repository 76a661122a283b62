#include "tools/common/file_io.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/platform.h"

namespace {

size_t g_write_limit = SIZE_MAX;

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

}  // namespace

kestu_file_read_result kestu_file_read(const char* path, uint64_t limit, size_t padding, kestu_file_bytes* bytes) {
  File f(std::fopen(path, "rb"));
  if (!f) return KESTU_FILE_CANNOT_READ;
  // A directory opens on this platform and fails only at the first read.
  struct stat st;
  if (fstat(fileno(f.get()), &st) != 0 || S_ISDIR(st.st_mode)) return KESTU_FILE_CANNOT_READ;

  // Read until the end or one byte past the limit, in a buffer that starts at
  // the stated size and grows for files that do not state one (pipes).
  uint64_t stop = limit == UINT64_MAX ? limit : limit + 1;
  uint64_t capacity = uint64_t(st.st_size > 0 ? st.st_size : 0) + 1;
  if (capacity > stop) capacity = stop;
  std::unique_ptr<uint8_t[]> data;
  uint64_t got = 0;
  for (;;) {
    if (capacity > SIZE_MAX - padding) return KESTU_FILE_CANNOT_READ;
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[size_t(capacity) + padding]);
    if (!grown) return KESTU_FILE_CANNOT_READ;
    if (got > 0) std::memcpy(grown.get(), data.get(), size_t(got));
    data = std::move(grown);
    while (got < capacity) {
      size_t n = std::fread(data.get() + got, 1, size_t(capacity - got), f.get());
      if (n == 0) break;
      got += n;
    }
    if (std::ferror(f.get())) return KESTU_FILE_CANNOT_READ;
    if (got < capacity || capacity == stop) break;
    capacity = capacity > stop / 2 ? stop : capacity * 2;
  }
  std::memset(data.get() + got, 0, size_t(capacity - got) + padding);
  bytes->data = std::move(data);
  bytes->size = size_t(got);
  return got > limit ? KESTU_FILE_TOO_LARGE : KESTU_FILE_READ_OK;
}

bool kestu_file_write_all(FILE* stream, const void* bytes, size_t size) {
  return std::fwrite(bytes, 1, size, stream) == size && std::fflush(stream) == 0;
}

bool kestu_file_replace(const char* path, const void* bytes, size_t size) {
  struct stat original;
  if (stat(path, &original) != 0) return false;
  std::string temp = std::string(path) + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = fchmod(fd, original.st_mode & 07777) == 0;
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    close(fd);
    unlink(temp.c_str());
    return false;
  }
  size_t allowed = std::min(size, g_write_limit);
  ok = ok && std::fwrite(bytes, 1, allowed, f) == allowed && allowed == size;
  ok = ok && plat_file_sync(f);
  ok = (std::fclose(f) == 0) && ok;
  ok = ok && std::rename(temp.c_str(), path) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

bool kestu_dir_list(const char* path, std::vector<std::string>* names) {
  DIR* dir = opendir(path);
  if (!dir) return false;
  names->clear();
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names->emplace_back(entry->d_name);
  }
  closedir(dir);
  // std::string compares as unsigned bytes.
  std::sort(names->begin(), names->end());
  return true;
}

std::string kestu_path_join(const char* dir, const char* name) { return std::string(dir) + "/" + name; }

void kestu_file_set_write_limit(size_t bytes) { g_write_limit = bytes; }
