// The preference directory, reading and writing the settings file, and the recent worlds.
#include "editor/settings/settings.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "editor/app/options.h"
#include "editor/editor.h"
#include "editor/files/world_files.h"
#include "game/foundation/json.h"

namespace fs = std::filesystem;

namespace {

struct JsonFree {
  void operator()(kestu_json_doc* d) const { kestu_json_free(d); }
};

bool isDirectory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace

std::string edSettingsText(const std::vector<std::string>& recent) {
  std::string out = "{\n  \"kestu_editor\": 1,\n  \"recent\": [";
  for (size_t i = 0; i < recent.size(); ++i) {
    out += i == 0 ? "\n    \"" : ",\n    \"";
    for (unsigned char c : recent[i]) {
      if (c < 0x20) continue;
      out += c == '"' || c == '\\' ? '/' : static_cast<char>(c);
    }
    out += '"';
  }
  out += "\n  ]\n}\n";
  return out;
}

std::vector<std::string> edRecentFromText(const char* text, size_t length) {
  std::vector<std::string> recent;
  std::unique_ptr<kestu_json_doc, JsonFree> doc(kestu_json_parse(text, length, nullptr));
  if (!doc) return recent;
  const kestu_json_value* list = kestu_json_member(doc.get(), kestu_json_root(doc.get()), "recent");
  if (!list || list->kind != KESTU_JSON_ARRAY) return recent;
  for (const kestu_json_value* e = kestu_json_first(doc.get(), list); e && recent.size() < kMaxRecentWorlds;
       e = kestu_json_next(doc.get(), e)) {
    if (e->kind == KESTU_JSON_STRING) recent.emplace_back(e->text, std::min<size_t>(e->text_length, kRecentPathBytes));
  }
  return recent;
}

void edReadSettings(Editor& ed) {
  ed.recent.clear();
  const std::string path = ed.prefDir + kSettingsFileName;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return;
  std::vector<char> text(kSettingsReadBytes, 0);
  const size_t n = std::fread(text.data(), 1, text.size(), f);
  std::fclose(f);
  ed.recent = edRecentFromText(text.data(), n);
}

void edLoadSettings(Editor& ed) {
  if (ed.prefDir.empty()) {
    if (char* dir = SDL_GetPrefPath("kestu", "editor")) {  // ours to free
      ed.prefDir = dir;
      SDL_free(dir);
    }
  }
  edReadSettings(ed);
}

void edSaveSettings(const Editor& ed) {
  if (ed.prefDir.empty()) return;
  const std::string text = edSettingsText(ed.recent);
  std::string error;
  edWriteReplacing(ed.prefDir + kSettingsFileName, text.data(), text.size(), false, error);
}

void edRememberWorld(Editor& ed, const std::string& path) {
  std::erase(ed.recent, path);
  ed.recent.insert(ed.recent.begin(), path);
  if (ed.recent.size() > kMaxRecentWorlds) ed.recent.resize(kMaxRecentWorlds);
  edSaveSettings(ed);
}

std::string edStartWorld(const Editor& ed, const std::string& world, bool worldGiven) {
  if (!worldGiven && !ed.recent.empty() && !isDirectory(kDefaultWorld) && isDirectory(ed.recent.front())) {
    return ed.recent.front();
  }
  return world;
}
