/*
 * Reads and writes the login file's one remembered character name. The read path builds the file's
 * path, reads at most 512 bytes, and hands the text to the parser, which accepts it only with the
 * right "format" and a name that passes the name rule. The write path checks the name and both
 * paths before it builds the JSON text and replaces the file.
 */
#include "client/servers/login_file.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "game/kestu_game.h"
#include "net/packet.h"
#include "platform/files.h"

namespace {

constexpr size_t kReadLimit = 512;
constexpr size_t kPathLimit = 599;

// The folder must already end with its separator, since the name is appended directly; false when
// the whole path is over 599 characters.
bool login_path(const char* folder, const char* name, std::string* path) {
  *path = std::string(folder) + name;
  return path->size() <= kPathLimit;
}

// The replace writes a temporary file beside the login file first, under a
// longer name; that path keeps within the limit too.
bool temporary_fits(const std::string& path) { return path.size() + PLAT_REPLACE_TEMPORARY_EXTRA <= kPathLimit; }

}  // namespace

bool kestu_login_file_parse(const char* text, size_t length, char name[KESTU_NAME_BYTES]) {
  // Emptied first so that every early return leaves an empty name.
  name[0] = '\0';
  kestu_json_doc* doc = kestu_json_parse(text, length, nullptr);
  if (!doc) return false;
  const kestu_json_value* root = kestu_json_root(doc);
  char candidate[KESTU_NAME_BYTES];
  // The checks run in order and stop at the first failure: no format match means "name" is never
  // read. The name goes into a local buffer.
  const bool ok = kestu_json_string_is(kestu_json_member(doc, root, "format"), "kestu client login 1") &&
                  kestu_json_string_copy(kestu_json_member(doc, root, "name"), candidate, sizeof candidate) &&
                  kestu_name_valid(candidate);
  kestu_json_free(doc);
  // The caller's buffer changes only after all three checks pass.
  if (ok) std::memcpy(name, candidate, sizeof candidate);
  return ok;
}

bool kestu_login_file_read(const char* folder, char name[KESTU_NAME_BYTES]) {
  name[0] = '\0';
  std::string path;
  if (!login_path(folder, "login.json", &path)) return false;
  plat_file_bytes text;
  // With the cut-at-limit mode, a longer file has only its first 512 bytes parsed, which then
  // usually fail as JSON.
  if (plat_file_read(path.c_str(), kReadLimit, PLAT_READ_CUT_AT_LIMIT, 0, &text) != PLAT_READ_OK) return false;
  return kestu_login_file_parse(reinterpret_cast<const char*>(text.data.get()), text.size, name);
}

bool kestu_login_file_write(const char* folder, const char* name) {
  if (!kestu_name_valid(name)) return false;
  std::string path;
  // Both the path and the temporary file's longer path are checked before anything is written.
  if (!login_path(folder, "login.json", &path) || !temporary_fits(path)) return false;
  const std::string text = std::string("{\n\t\"format\": \"kestu client login 1\",\n\t\"name\": \"") + name + "\"\n}\n";
  return plat_file_replace(path.c_str(), text.data(), text.size()).result == PLAT_REPLACE_OK;
}
