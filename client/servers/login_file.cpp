#include "client/servers/login_file.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "game/kestu_game.h"
#include "net/packet.h"

namespace {

constexpr size_t kReadLimit = 512;
constexpr size_t kPathLimit = 599;

bool login_path(const char* folder, const char* name, std::string* path) {
  *path = std::string(folder) + name;
  return path->size() <= kPathLimit;
}

}  // namespace

bool kestu_login_file_parse(const char* text, size_t length, char name[KESTU_NAME_BYTES]) {
  name[0] = '\0';
  kestu_json_doc* doc = kestu_json_parse(text, length, nullptr);
  if (!doc) return false;
  const kestu_json_value* root = kestu_json_root(doc);
  char candidate[KESTU_NAME_BYTES];
  const bool ok = kestu_json_string_is(kestu_json_member(doc, root, "format"), "kestu client login 1") &&
                  kestu_json_string_copy(kestu_json_member(doc, root, "name"), candidate, sizeof candidate) &&
                  kestu_name_valid(candidate);
  kestu_json_free(doc);
  if (ok) std::memcpy(name, candidate, sizeof candidate);
  return ok;
}

bool kestu_login_file_read(const char* folder, char name[KESTU_NAME_BYTES]) {
  name[0] = '\0';
  std::string path;
  if (!login_path(folder, "login.json", &path)) return false;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  char text[kReadLimit];
  const size_t length = std::fread(text, 1, sizeof text, file);
  std::fclose(file);
  return kestu_login_file_parse(text, length, name);
}

bool kestu_login_file_write(const char* folder, const char* name) {
  if (!kestu_name_valid(name)) return false;
  std::string path;
  std::string temporary;
  if (!login_path(folder, "login.json", &path) || !login_path(folder, "login.json.tmp", &temporary)) return false;
  FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) return false;
  const bool written =
      std::fprintf(file, "{\n\t\"format\": \"kestu client login 1\",\n\t\"name\": \"%s\"\n}\n", name) > 0;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}
