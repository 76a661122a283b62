/*
 * Checks how a settings file becomes options ahead of the command line. kestu_config_lines turns
 * key = value lines into option pairs and returns how many settings it counted. kFlags lists the
 * keys that take no value. kestu_config_apply reads the file named by the last --config, puts its
 * options after the program name and ahead of the remaining command line, and records each
 * argument's origin. ConfigApplyTest writes client.conf into a fresh /tmp folder and removes both
 * afterwards.
 */
#include "client/startup/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The list ends with nullptr, which marks its end for the reader.
const char* const kFlags[] = {"create", nullptr};

std::vector<std::string> lines(const std::string& text, int* count = nullptr) {
  std::vector<std::string> out;
  const int n = kestu_config_lines(text.data(), text.size(), kFlags, &out);
  if (count) *count = n;
  return out;
}

using Args = std::vector<std::string>;

TEST(SettingsTest, LinesBecomeOptionsInFileOrder) {
  struct Case {
    const char* text;
    Args options;
    int counted;
  };
  // Keys have underscores turned into hyphens, and text after # is dropped. A flag key becomes a
  // bare option unless its value is "no", which still counts as a setting. A config key is neither
  // passed on nor counted. Lines with no "=" or with an empty key are skipped. Surrounding spaces,
  // tabs and \r are trimmed. Only the first "=" splits, and a key not in kFlags, such as version,
  // keeps its value.
  const Case cases[] = {
      {"zoom = 12\npredict=0 # fast\nemulate_x = 3\n", {"--zoom", "12", "--predict", "0", "--emulate-x", "3"}, 3},
      {"create = yes\n", {"--create"}, 1},
      {"create = no\n", {}, 1},
      {"create=\n", {"--create"}, 1},
      {"config = other.conf\n", {}, 0},
      {"no equals sign\n# zoom = 3\n = 7\n", {}, 0},
      {"\t shot \t=\t a b.bmp \t\r\n", {"--shot", "a b.bmp"}, 1},
      {"connect = host:1 = 2", {"--connect", "host:1 = 2"}, 1},
      {"version = 1", {"--version", "1"}, 1},
  };
  for (const Case& c : cases) {
    int counted = -1;
    EXPECT_EQ(lines(c.text, &counted), c.options) << c.text;
    EXPECT_EQ(counted, c.counted) << c.text;
  }
}

TEST(SettingsTest, ALineLongerThanAPieceContinuesAsALineOfItsOwn) {
  // "scene = " is 8 characters, so with 1015 x's the line fills a 1023-byte piece exactly, and
  // "zoom = 9" after it is read as a separate line.
  const std::string text = "scene = " + std::string(1023 - 8, 'x') + "zoom = 9\n";
  const Args out = lines(text);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], "--scene");
  EXPECT_EQ(out[1].size(), 1023u - 8u);
  EXPECT_EQ(out[2], "--zoom");
  EXPECT_EQ(out[3], "9");
}

class ConfigApplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/kestu_settings_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    path_ = folder_ + "/client.conf";
  }
  void TearDown() override {
    std::remove(path_.c_str());
    rmdir(folder_.c_str());
  }
  void write(const char* text) {
    FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(text, f);
    std::fclose(f);
  }
  int apply(Args args, kestu_config_args* out) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // argv has no null entry here; the count alone bounds it. Errors go to stderr with the program
    // name and "usage\n" as the usage text.
    return kestu_config_apply("kestu_client", kFlags, static_cast<int>(argv.size()), argv.data(),
                              {stderr, "kestu_client", "usage\n"}, out);
  }
  static Args of(const kestu_config_args& out) {
    Args args;
    // out.argv ends with a null pointer, checked below and left out of the returned list.
    for (size_t i = 0; i + 1 < out.argv.size(); ++i) args.push_back(out.argv[i]);
    EXPECT_EQ(out.argv.back(), nullptr);
    return args;
  }
  std::string folder_;
  std::string path_;
};

TEST_F(ConfigApplyTest, SettingsGoAheadOfTheCommandLineWithoutItsConfigPairs) {
  write("zoom = 12\ncreate = no\n");
  kestu_config_args out;
  testing::internal::CaptureStdout();
  // The --config pair is removed, the file's settings follow "prog", and the command line's own
  // --zoom 20 comes last, so a later value overrides the file's. "create = no" adds no option but
  // still counts among the 2 settings.
  const int argc = apply({"prog", "--config", path_, "--zoom", "20"}, &out);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "config: 2 settings from " + path_ + "\n");
  EXPECT_EQ(of(out), (Args{"prog", "--zoom", "12", "--zoom", "20"}));
  EXPECT_EQ(argc, 5);
}

// Each setting's strings remember the file, the line and the key as written,
// so a bad value can be named where the user wrote it; a value is marked as
// the key's own.
TEST_F(ConfigApplyTest, SettingsRememberTheirFileLineAndKey) {
  write("zoom_level = 12\n\n# a comment\ncreate = yes\nshot = --odd.bmp");
  kestu_config_args out;
  testing::internal::CaptureStdout();
  apply({"prog", "--config", path_, "--n", "5"}, &out);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(of(out), (Args{"prog", "--zoom-level", "12", "--create", "--shot", "--odd.bmp", "--n", "5"}));
  Args origins;
  for (const kestu_arg_origin& o : out.origins) origins.push_back(o.where + (o.value ? " (value)" : ""));
  // Command-line arguments and the program name get empty origins. A flag setting has only a key
  // origin and no value origin.
  EXPECT_EQ(origins, (Args{"", path_ + ":1: zoom_level =", path_ + ":1: zoom_level = (value)",
                           path_ + ":4: create =", path_ + ":5: shot =", path_ + ":5: shot = (value)", "", ""}));
}

TEST_F(ConfigApplyTest, TheLastNamedFileWinsAndABadOneEndsTheProgram) {
  write("n = 5\n");
  kestu_config_args out;
  testing::internal::CaptureStdout();
  // Only the last --config is read, so the earlier missing file raises no error.
  apply({"prog", "--config", "/nonexistent/a.conf", "--config", path_}, &out);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "config: 1 setting from " + path_ + "\n");
  EXPECT_EQ(of(out), (Args{"prog", "--n", "5"}));

  // A file that cannot be read is named with the system's reason; the usage
  // follows only a mistake on the command line. A directory opens on Linux
  // but cannot be read: it is no settings file either.
  // An unreadable file is what could not be done (-2, status 1), a missing
  // value a usage error (-1, status 2).
  struct Case {
    Args args;
    int result;
    std::string err;
  };
  const Case cases[] = {
      {{"prog", "--config", "/nonexistent/b.conf"},
       -2,
       "kestu_client: cannot read /nonexistent/b.conf: No such file or directory\n"},
      {{"prog", "--config", folder_}, -2, "kestu_client: cannot read " + folder_ + ": Is a directory\n"},
      {{"prog", "--zoom", "5", "--config"}, -1, "kestu_client: --config: needs a value\nusage\n"},
      {{"prog", "--config", "--zoom", "5"}, -1, "kestu_client: --config: needs a value\nusage\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    // A file that cannot be read returns -2 and its strerror text without usage. A --config with
    // no value, at the end or before another option, returns -1 with the usage.
    EXPECT_EQ(apply(c.args, &out), c.result) << c.err;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
  }
}

TEST(ExeDirTest, IsTheTestProgramsFolder) {
  const std::string dir = kestu_exe_dir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  // kestu_exe_dir ends in a slash and is the folder holding the kestu_client_tests executable,
  // checked to exist and be executable there.
  EXPECT_EQ(access((dir + "kestu_client_tests").c_str(), X_OK), 0) << dir;
}

}  // namespace
