// The settings file: its bytes, the recent list's rules and what a reader
// takes from a damaged or oversized file.
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <fstream>

#include "editor/app/composition.h"
#include "editor/editor.h"
#include "editor/settings/settings.h"
#include "world_fixture.h"

namespace fs = std::filesystem;

namespace {

TEST(Settings, RecentWorldsAreKeptOnceNewestFirstAtMostEight) {
  edtest::TempFolder dir;
  Editor ed;
  ed.files.prefDir = dir.str() + "/";
  for (int i = 0; i < 9; ++i) edRememberWorld(ed.files, dir / ("w" + std::to_string(i)));
  edRememberWorld(ed.files, dir.str() + "/./x/../w5/");  // the same world, spelt otherwise
  std::vector<std::string> expected;
  for (int i : {5, 8, 7, 6, 4, 3, 2, 1}) expected.push_back(dir / ("w" + std::to_string(i)));
  EXPECT_EQ(ed.files.recent, expected);
  Editor back;
  back.files.prefDir = ed.files.prefDir;
  edLoadSettings(back.files);
  EXPECT_EQ(back.files.recent, ed.files.recent);
}

// A world opened as "w1" is remembered from the root, so it opens again
// from any other folder.
TEST(Settings, RecentWorldsAreRememberedFromTheRoot) {
  edtest::TempFolder cwd;
  const fs::path before = fs::current_path();
  fs::current_path(cwd.path);
  Editor ed;
  ed.files.prefDir = "";
  edRememberWorld(ed.files, "w1");
  edRememberWorld(ed.files, "../" + cwd.path.filename().string() + "/w2/");
  fs::current_path(before);
  EXPECT_EQ(ed.files.recent, (std::vector<std::string>{cwd / "w2", cwd / "w1"}));
}

TEST(Settings, PathsAreWrittenPlainAndReadBack) {
  Editor ed;
  ed.files.recent = {"C:\\worlds\\a\"b", "tab\there"};
  const std::string text = edSettingsText(ed.files);
  EXPECT_EQ(text, "{\n  \"kestu_editor\": 1,\n  \"recent\": [\n    \"C:/worlds/a/b\",\n    \"tabhere\"\n  ]\n}\n");
  Editor back;
  edReadSettings(back.files, text.data(), text.size());
  EXPECT_EQ(back.files.recent, (std::vector<std::string>{"C:/worlds/a/b", "tabhere"}));
  ed.files.recent.clear();
  EXPECT_EQ(edSettingsText(ed.files), "{\n  \"kestu_editor\": 1,\n  \"recent\": [\n  ]\n}\n");
}

TEST(Settings, OnlyStringsAndOnlyWholeFilesCount) {
  Editor ed;
  const std::string mixed = R"({"recent": [1, "a", null, "b", 2, "c", "d", "e", "f", "g", "h", "i"]})";
  edReadSettings(ed.files, mixed.data(), mixed.size());
  EXPECT_EQ(ed.files.recent, (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h"}));

  // A file cut at 65,536 bytes in the middle of its JSON loads nothing.
  edtest::TempFolder dir;
  edtest::writeFile(dir / kSettingsFile, "{\"recent\": [\"a\", \"" + std::string(70000, 'x') + "\"]}");
  ed.files.prefDir = dir.str() + "/";
  edLoadSettings(ed.files);
  EXPECT_TRUE(ed.files.recent.empty());
}

TEST(Settings, ReadingKeepsStringsCutTo1023BytesFromAWholeArray) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> recent;
  };
  const std::string longPath(1100, 'p');
  const Case cases[] = {
      {"long", "{\"recent\": [\"" + longPath + "\"]}", {longPath.substr(0, 1023)}},
      {"not an array", R"({"recent": "a"})", {}},
      {"not an object", R"(["a"])", {}},
      {"malformed", R"({"recent": ["a")", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Editor ed;
    ed.files.recent = {"stale"};
    edReadSettings(ed.files, c.text.data(), c.text.size());
    EXPECT_EQ(ed.files.recent, c.recent);
  }
  // Spaces past the 65,536 bytes read leave the JSON whole.
  edtest::TempFolder dir;
  edtest::writeFile(dir / kSettingsFile, "{\"recent\": [\"a\"]}" + std::string(70000, ' '));
  Editor ed;
  ed.files.prefDir = dir.str() + "/";
  edLoadSettings(ed.files);
  EXPECT_EQ(ed.files.recent, std::vector<std::string>{"a"});
}

TEST(Settings, WithoutAPreferenceDirectoryNothingIsWritten) {
  edtest::TempFolder cwd;
  const fs::path before = fs::current_path();
  fs::current_path(cwd.path);
  Editor ed;
  ed.files.prefDir = "";
  edRememberWorld(ed.files, "a");
  edRememberWorld(ed.files, "b");
  EXPECT_TRUE(fs::is_empty(cwd.path));
  fs::current_path(before);
}

// The window layout is kept as every other file: read at the start, written
// only when asked for or at the end, through a temporary file and a rename.
TEST(Settings, TheWindowLayoutIsReadAndReplacedNotRewrittenInPlace) {
  edtest::TempFolder dir;
  Editor ed;
  ed.files.prefDir = dir.str() + "/";
  const std::string layout = dir / kLayoutFile;
  edtest::writeFile(layout, "[Window][Kept]\nPos=12,34\nSize=100,200\nCollapsed=0\n\n");
  fs::create_hard_link(layout, dir / "the same file");
  ImGuiContext* context = ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;  // as the program does: ImGui itself writes nowhere
  edLoadLayout(ed.files);
  edSaveLayout(ed.files, false);
  EXPECT_TRUE(fs::equivalent(layout, dir / "the same file")) << "ImGui did not ask";
  edSaveLayout(ed.files, true);
  ImGui::DestroyContext(context);
  EXPECT_NE(edtest::readWhole(layout).find("[Window][Kept]\nPos=12,34\nSize=100,200\n"), std::string::npos)
      << edtest::readWhole(layout);
  EXPECT_FALSE(fs::equivalent(layout, dir / "the same file")) << "a new file, not the old one rewritten";
  EXPECT_FALSE(edtest::leftTemporaries(dir.path));
}

}  // namespace
