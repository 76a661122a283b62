// The editor's own files as the running editor knows them: its preference
// folder, the worlds opened last and the autosave pass's memory. The settings
// (editor/settings/) and the autosave (editor/files/autosave.h) own them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct EdFiles {
  std::string prefDir;              // with its trailing separator; empty for none
  std::vector<std::string> recent;  // newest first, at most 8
  uint64_t lastAutosaveNs = 0;
  std::string autosaveError;  // why the last autosave pass failed, shown once; empty after one that worked
};
