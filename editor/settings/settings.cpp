/*
 * Keeps two files in the editor's preference directory: the list of recently opened worlds and
 * Dear ImGui's window layout. edLoadSettings finds the directory once and hands the file's bytes
 * to edReadSettings, which parses them as JSON. edRememberWorld changes the list and saves it at
 * once through edSettingsText and edWriteReplacing. The layout is read into ImGui's current
 * context and written back only when ImGui raises WantSaveIniSettings or the caller forces it.
 * Every read or write failure leaves the list or ImGui's defaults as they are and shows no
 * message.
 */
#include "editor/settings/settings.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "editor/files/world_io.h"
#include "game/kestu_game.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "shell/window.h"

namespace {

// The settings file is read only up to this many bytes; anything past it is cut off before
// parsing.
constexpr size_t kReadBytes = 65536;
// A layout of the editor's dozen windows takes a few KiB; a larger file is not ImGui's.
constexpr uint64_t kLayoutReadBytes = 1 << 20;
constexpr size_t kMaxPathBytes = 1024;  // terminator included

}  // namespace

std::string edSettingsText(const EdFiles& files) {
  std::string t = "{\n  \"kestu_editor\": 1,\n  \"recent\": [";
  for (size_t i = 0; i < files.recent.size(); ++i) {
    if (i > 0) t += ",";
    t += "\n    \"";
    // Bytes below 32 are dropped and quotes or backslashes become '/', so each path needs no JSON
    // escapes; for example C:\w1 is written as C:/w1.
    for (unsigned char c : files.recent[i]) {
      if (c < 32) continue;
      t += c == '"' || c == '\\' ? '/' : static_cast<char>(c);
    }
    t += "\"";
  }
  t += "\n  ]\n}\n";
  return t;
}

void edReadSettings(EdFiles& files, const char* bytes, size_t length) {
  files.recent.clear();
  kestu_json_doc* doc = kestu_json_parse(bytes, length, nullptr);
  if (!doc) return;
  const kestu_json_value* recent = kestu_json_member(doc, kestu_json_root(doc), "recent");
  if (recent && recent->kind == KESTU_JSON_ARRAY) {
    // Stops after kMaxRecent entries. An entry is skipped when it is not a string or when
    // kestu_json_string_copy rejects it for the 1,024-byte buffer.
    for (const kestu_json_value* e = kestu_json_first(doc, recent); e && files.recent.size() < kMaxRecent;
         e = kestu_json_next(doc, e)) {
      char path[kMaxPathBytes];
      if (e->kind == KESTU_JSON_STRING && kestu_json_string_copy(e, path, sizeof path)) files.recent.push_back(path);
    }
  }
  // The paths are copied into std::string before this point, so freeing the parsed document leaves
  // the list intact.
  kestu_json_free(doc);
}

void edLoadSettings(EdFiles& files) {
  if (files.prefDir.empty()) {
    char dir[kMaxPathBytes];
    if (kestu_sdl_pref_path("kestu", "editor", dir, sizeof dir)) files.prefDir = dir;
  }
  files.recent.clear();
  plat_file_bytes bytes;
  const std::string path = files.prefDir + kSettingsFile;
  // The list was cleared above, so a missing or unreadable file leaves it empty.
  if (plat_file_read(path.c_str(), kReadBytes, PLAT_READ_CUT_AT_LIMIT, 0, &bytes) != PLAT_READ_OK) return;
  edReadSettings(files, reinterpret_cast<const char*>(bytes.data.get()), bytes.size);
}

void edSaveSettings(const EdFiles& files) {
  if (files.prefDir.empty()) return;
  const std::string text = edSettingsText(files);
  std::string error;
  edWriteReplacing(files.prefDir + kSettingsFile, text.data(), text.size(), {}, error);
}

std::string edAbsolutePath(const std::string& path) {
  const std::string absolute = plat_path_absolute(path);
  // Without the working folder a relative path stays as typed.
  if (absolute.empty() || absolute[0] != '/') return path;
  return plat_path_normal(absolute);
}

void edRememberWorld(EdFiles& files, const std::string& path) {
  // As typed ("w1"), a path works only from the folder it was typed in.
  const std::string absolute = edAbsolutePath(path);
  // Removing every copy before inserting keeps entries unique; remembering b in [a, b, c] gives
  // [b, a, c].
  files.recent.erase(std::remove(files.recent.begin(), files.recent.end(), absolute), files.recent.end());
  files.recent.insert(files.recent.begin(), absolute);
  if (files.recent.size() > kMaxRecent) files.recent.resize(kMaxRecent);
  edSaveSettings(files);
}

void edLoadLayout(const EdFiles& files) {
  if (files.prefDir.empty()) return;
  plat_file_bytes bytes;
  const std::string path = files.prefDir + kLayoutFile;
  // A file above the limit is refused, not cut, so ImGui keeps its defaults rather than parsing
  // half a layout.
  if (plat_file_read(path.c_str(), kLayoutReadBytes, PLAT_READ_REFUSE_ABOVE_LIMIT, 0, &bytes) != PLAT_READ_OK) return;
  ImGui::LoadIniSettingsFromMemory(reinterpret_cast<const char*>(bytes.data.get()), bytes.size);
}

void edSaveLayout(const EdFiles& files, bool force) {
  ImGuiIO& io = ImGui::GetIO();
  if (files.prefDir.empty() || (!force && !io.WantSaveIniSettings)) return;
  // Clearing the flag stops the same layout from being written again on the next frame.
  io.WantSaveIniSettings = false;
  size_t size = 0;
  const char* text = ImGui::SaveIniSettingsToMemory(&size);
  std::string error;
  edWriteReplacing(files.prefDir + kLayoutFile, text, size, {}, error);
}
