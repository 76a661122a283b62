#include "editor/settings/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "world_fixture.h"

namespace fs = std::filesystem;

namespace {

using edtest::readWhole;
using edtest::TempFolder;
using edtest::writeFile;

// An editor whose preference directory is a fresh folder.
struct Prefs {
  TempFolder dir;
  std::unique_ptr<Editor> ed = std::make_unique<Editor>();
  Prefs() { ed->prefDir = dir.str() + "/"; }
  std::string file() const { return dir / kSettingsFileName; }
};

TEST(EditorSettings, TheFileHoldsTheRecentWorldsByteForByte) {
  EXPECT_EQ(edSettingsText({}), "{\n  \"kestu_editor\": 1,\n  \"recent\": [\n  ]\n}\n");
  EXPECT_EQ(edSettingsText({"B", "A"}), "{\n  \"kestu_editor\": 1,\n  \"recent\": [\n    \"B\",\n    \"A\"\n  ]\n}\n");
  EXPECT_EQ(edSettingsText({"c:\\w\t\"x\"\xc3\xa9"}),
            "{\n  \"kestu_editor\": 1,\n  \"recent\": [\n    \"c:/w/x/\xc3\xa9\"\n  ]\n}\n");
}

TEST(EditorSettings, RememberingKeepsEachWorldOnceNewestFirstAtMostEight) {
  Prefs p;
  for (const char* w : {"a", "b", "a"}) edRememberWorld(*p.ed, w);
  EXPECT_EQ(p.ed->recent, (std::vector<std::string>{"a", "b"}));
  for (int i = 0; i < 7; ++i) edRememberWorld(*p.ed, "w" + std::to_string(i));
  ASSERT_EQ(p.ed->recent.size(), 8u);
  EXPECT_EQ(p.ed->recent.front(), "w6");
  EXPECT_EQ(p.ed->recent.back(), "a");  // b, the oldest, dropped
  EXPECT_EQ(readWhole(p.file()), edSettingsText(p.ed->recent));
  EXPECT_FALSE(fs::exists(p.file() + ".tmp"));

  // A path with a backslash reads back with a slash, and without its tab.
  edRememberWorld(*p.ed, "c:\\w\to");
  Editor back;
  back.prefDir = p.ed->prefDir;
  edReadSettings(back);
  ASSERT_EQ(back.recent.size(), 8u);
  EXPECT_EQ(back.recent[0], "c:/wo");
  EXPECT_EQ(back.recent[1], "w6");
}

TEST(EditorSettings, ReadingKeepsAtMostEightStringsFromTheFirst64KiB) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> recent;
  };
  const std::string pad(70000, ' ');
  const std::string longPath(1100, 'p');
  const Case cases[] = {
      {"mixed", R"({"recent": [1, "a", true, "b", {"c": "d"}, "e"]})", {"a", "b", "e"}},
      {"nine", R"({"recent": ["1","2","3","4","5","6","7","8","9"]})", {"1", "2", "3", "4", "5", "6", "7", "8"}},
      {"long", "{\"recent\": [\"" + longPath + "\"]}", {longPath.substr(0, 1023)}},
      {"not an array", R"({"recent": "a"})", {}},
      {"malformed", R"({"recent": ["a")", {}},
      {"cut incomplete", "{\"recent\": [\"a\"," + pad + "\"b\"]}", {}},
      {"cut after the end", "{\"recent\": [\"a\"]}" + pad, {"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prefs p;
    p.ed->recent = {"stale"};
    writeFile(p.file(), c.text);
    edReadSettings(*p.ed);
    EXPECT_EQ(p.ed->recent, c.recent);
  }
}

TEST(EditorSettings, WithoutAPreferenceDirectoryNothingIsWritten) {
  TempFolder cwd;
  const fs::path before = fs::current_path();
  fs::current_path(cwd.path);
  Editor ed;
  edRememberWorld(ed, "a");
  edRememberWorld(ed, "b");
  EXPECT_TRUE(fs::is_empty(cwd.path));
  writeFile(kSettingsFileName, R"({"recent": ["here"]})");  // looked for by its bare name
  edReadSettings(ed);
  EXPECT_EQ(ed.recent, std::vector<std::string>{"here"});
  fs::current_path(before);
}

TEST(EditorSettings, StartUpFallsBackToTheLatestWorldWithoutTheDemo) {
  TempFolder cwd;
  const fs::path before = fs::current_path();
  fs::current_path(cwd.path);
  fs::create_directory("recent");
  Editor ed;
  EXPECT_EQ(edStartWorld(ed, "worlds/demo", false), "worlds/demo");
  ed.recent = {"recent"};
  EXPECT_EQ(edStartWorld(ed, "worlds/demo", false), "recent");
  EXPECT_EQ(edStartWorld(ed, "given", true), "given");
  ed.recent = {"gone", "recent"};
  EXPECT_EQ(edStartWorld(ed, "worlds/demo", false), "worlds/demo");
  ed.recent = {"recent"};
  fs::create_directories("worlds/demo");
  EXPECT_EQ(edStartWorld(ed, "worlds/demo", false), "worlds/demo");
  fs::current_path(before);
}

}  // namespace
