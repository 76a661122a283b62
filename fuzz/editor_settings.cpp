// Reads any bytes as the editor's settings file: at most 8 recent worlds of
// at most 1,023 bytes each, and what was read writes and reads back the same
// but for the bytes the writer leaves out or replaces.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor/settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> recent = edRecentFromText(reinterpret_cast<const char*>(data), size);
  if (recent.size() > kMaxRecentWorlds) std::abort();
  for (const std::string& r : recent) {
    if (r.size() > kRecentPathBytes) std::abort();
  }
  const std::string text = edSettingsText(recent);
  const std::vector<std::string> back = edRecentFromText(text.data(), text.size());
  if (back.size() != recent.size()) std::abort();
  return 0;
}
