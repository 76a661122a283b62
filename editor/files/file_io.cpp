// Reading whole files and replacing files through a temporary one.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "editor/files/world_files.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kReadChunk = 65536;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Everything up to the close must succeed: a full disk may only show at the
// flush, the sync or the close, and renaming a cut file over the old text
// would lose it. On failure, reason is the system's text for the first error.
bool writeWhole(const std::string& path, const char* data, size_t size, std::string& reason) {
  int error = 0;
  // The first failing step names the reason; a step that fails without
  // setting errno still fails, as an input/output error.
  auto failed = [&error](bool ok) {
    if (!ok && error == 0) error = errno != 0 ? errno : EIO;
  };
  errno = 0;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  failed(f != nullptr);
  if (f) {
    failed(std::fwrite(data, 1, size, f) == size);
    failed(plat_file_sync(f));
    failed(std::fclose(f) == 0);
  }
  if (error == 0) return true;
  reason = std::strerror(error);
  return false;
}

}  // namespace

bool readFile(const std::string& path, std::vector<char>& bytes) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return false;
  bytes.clear();
  for (;;) {
    size_t at = bytes.size();
    if (at > kMaxReadBytes) return false;
    bytes.resize(at + kReadChunk);
    size_t got = std::fread(bytes.data() + at, 1, kReadChunk, f.get());
    bytes.resize(at + got);
    if (got < kReadChunk) break;
  }
  return !std::ferror(f.get()) && bytes.size() <= kMaxReadBytes;
}

bool edWriteReplacing(const std::string& path, const char* data, size_t size, bool backup, std::string& error) {
  const std::string tmp = path + ".tmp";
  std::string reason;
  if (!writeWhole(tmp, data, size, reason)) {
    error = "cannot write " + tmp + ": " + reason;
    return false;
  }
  std::error_code ec;
  if (backup) {
    fs::file_status st = fs::status(path, ec);
    if (!ec && st.type() != fs::file_type::not_found) {
      fs::copy_file(path, path + "~", fs::copy_options::overwrite_existing, ec);
    }
  }
  fs::rename(tmp, path, ec);
  if (ec) {
    error = "cannot replace " + path + ": " + ec.message();
    return false;
  }
  return true;
}
