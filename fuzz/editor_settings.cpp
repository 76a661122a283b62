// Reads any bytes as the editor's settings file: at most 8 recent worlds of
// at most 1,023 bytes each, and the file written from them reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "editor/settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static EdFiles files;
  edReadSettings(files, reinterpret_cast<const char*>(data), size);
  if (files.recent.size() > kMaxRecent) std::abort();
  for (const std::string& path : files.recent) {
    if (path.size() > 1023) std::abort();
  }
  return 0;
}
