#include "tools/common/file_io.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

bool kestu_file_write_all(FILE* stream, const void* bytes, size_t size) {
  return std::fwrite(bytes, 1, size, stream) == size && std::fflush(stream) == 0;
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
