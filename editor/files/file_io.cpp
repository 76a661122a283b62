// Reading whole files and replacing files durably, over the platform's calls.
#include <cstring>

#include "editor/files/world_io.h"
#include "platform/files.h"
#include "platform/folders.h"

// Reads the whole file at path into bytes, refusing one larger than kMaxReadBytes; on failure
// error, when given, gets the path and reason, and bytes is left as it was.
bool readFile(const std::string& path, std::vector<char>& bytes, std::string* error) {
  plat_file_bytes whole;
  int error_number = 0;
  const plat_read_result read = plat_file_read(path.c_str(), kMaxReadBytes, PLAT_READ_REFUSE_ABOVE_LIMIT, 0, &whole,
                                               PLAT_READ_FOUND_IN_FOLDER, &error_number);
  switch (read) {
    case PLAT_READ_OK:
      break;
    case PLAT_READ_NOT_REGULAR:
      if (error) *error = path + ": not a regular file";
      return false;
    case PLAT_READ_CANNOT_READ:
    case PLAT_READ_TOO_LARGE:
      if (error) *error = "cannot read " + path + ": " + plat_read_reason(read, error_number);
      return false;
  }
  const char* data = reinterpret_cast<const char*>(whole.data.get());
  bytes.assign(data, data + whole.size);
  return true;
}

bool edWriteReplacing(const std::string& path, const char* data, size_t size, const plat_replace_options& options,
                      std::string& error, std::string* target) {
  // Every file the editor writes stands in the world folder (or its
  // .autosave): a link there may lead only to another file of the world.
  plat_replace_options inside = options;
  // Whatever options the caller passes, links are followed only to targets inside the world;
  // target, when given, receives the file actually replaced.
  inside.follow_only_inside = true;
  const plat_replace_outcome outcome = plat_file_replace(path.c_str(), data, size, inside);
  switch (outcome.result) {
    case PLAT_REPLACE_OK:
      if (target) *target = outcome.target;
      return true;
    case PLAT_REPLACE_OUTSIDE:
      error = plat_path_name(path) + " leads outside the world (" + outcome.target + "): not saved";
      return false;
    case PLAT_REPLACE_CANNOT_BACK_UP:
      // The message names the backup as the target's path with a trailing tilde.
      error = "cannot copy " + outcome.target + " to " + outcome.target + "~: " + std::strerror(outcome.error_number);
      return false;
    case PLAT_REPLACE_CANNOT_WRITE:
      error = "cannot write " + outcome.temporary + ": " + std::strerror(outcome.error_number);
      return false;
    case PLAT_REPLACE_CANNOT_RENAME:
      error = "cannot replace " + path + ": " + std::strerror(outcome.error_number);
      return false;
  }
  // A result outside the listed cases fails with error left unchanged.
  return false;
}
