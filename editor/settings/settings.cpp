#include "editor/settings/settings.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "editor/editor.h"
#include "editor/files/world_files.h"
#include "game/kestu_game.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kReadBytes = 65536;
// A layout of the editor's dozen windows takes a few KiB; a larger file is not ImGui's.
constexpr uint64_t kLayoutReadBytes = 1 << 20;
constexpr size_t kMaxPathBytes = 1024;  // terminator included

}  // namespace

std::string edSettingsText(const Editor& ed) {
  std::string t = "{\n  \"kestu_editor\": 1,\n  \"recent\": [";
  for (size_t i = 0; i < ed.recent.size(); ++i) {
    if (i > 0) t += ",";
    t += "\n    \"";
    for (unsigned char c : ed.recent[i]) {
      if (c < 32) continue;
      t += c == '"' || c == '\\' ? '/' : static_cast<char>(c);
    }
    t += "\"";
  }
  t += "\n  ]\n}\n";
  return t;
}

void edReadSettings(Editor& ed, const char* bytes, size_t length) {
  ed.recent.clear();
  kestu_json_doc* doc = kestu_json_parse(bytes, length, nullptr);
  if (!doc) return;
  const kestu_json_value* recent = kestu_json_member(doc, kestu_json_root(doc), "recent");
  if (recent && recent->kind == KESTU_JSON_ARRAY) {
    for (const kestu_json_value* e = kestu_json_first(doc, recent); e && ed.recent.size() < kMaxRecent;
         e = kestu_json_next(doc, e)) {
      char path[kMaxPathBytes];
      if (e->kind == KESTU_JSON_STRING && kestu_json_string_copy(e, path, sizeof path)) ed.recent.push_back(path);
    }
  }
  kestu_json_free(doc);
}

void edLoadSettings(Editor& ed) {
  if (ed.prefDir.empty()) {
    if (char* dir = SDL_GetPrefPath("kestu", "editor")) {  // owned by us, freed with SDL_free
      ed.prefDir = dir;
      SDL_free(dir);
    }
  }
  ed.recent.clear();
  plat_file_bytes bytes;
  const std::string path = ed.prefDir + kSettingsFile;
  if (plat_file_read(path.c_str(), kReadBytes, PLAT_READ_CUT_AT_LIMIT, 0, &bytes) != PLAT_READ_OK) return;
  edReadSettings(ed, reinterpret_cast<const char*>(bytes.data.get()), bytes.size);
}

void edSaveSettings(const Editor& ed) {
  if (ed.prefDir.empty()) return;
  const std::string text = edSettingsText(ed);
  std::string error;
  edWriteReplacing(ed.prefDir + kSettingsFile, text.data(), text.size(), {}, error);
}

std::string edAbsolutePath(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  if (ec) return path;
  p = p.lexically_normal();
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();  // no trailing separator
  return p.string();
}

void edRememberWorld(Editor& ed, const std::string& path) {
  // As typed ("w1"), a path works only from the folder it was typed in.
  const std::string absolute = edAbsolutePath(path);
  ed.recent.erase(std::remove(ed.recent.begin(), ed.recent.end(), absolute), ed.recent.end());
  ed.recent.insert(ed.recent.begin(), absolute);
  if (ed.recent.size() > kMaxRecent) ed.recent.resize(kMaxRecent);
  edSaveSettings(ed);
}

void edLoadLayout(const Editor& ed) {
  if (ed.prefDir.empty()) return;
  plat_file_bytes bytes;
  const std::string path = ed.prefDir + kLayoutFile;
  if (plat_file_read(path.c_str(), kLayoutReadBytes, PLAT_READ_REFUSE_ABOVE_LIMIT, 0, &bytes) != PLAT_READ_OK) return;
  ImGui::LoadIniSettingsFromMemory(reinterpret_cast<const char*>(bytes.data.get()), bytes.size);
}

void edSaveLayout(const Editor& ed, bool force) {
  ImGuiIO& io = ImGui::GetIO();
  if (ed.prefDir.empty() || (!force && !io.WantSaveIniSettings)) return;
  io.WantSaveIniSettings = false;
  size_t size = 0;
  const char* text = ImGui::SaveIniSettingsToMemory(&size);
  std::string error;
  edWriteReplacing(ed.prefDir + kLayoutFile, text, size, {}, error);
}
