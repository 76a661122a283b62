/*
 * Checks the login file kept in a folder: a write produces one exact JSON text, a read gives back
 * the name, and names, formats, sizes and path lengths outside the rules are refused. SetUp makes
 * a fresh folder under /tmp for each test and TearDown removes it with everything in it.
 * contents() reads login.json back raw, so a test can compare the exact bytes on disk. Every name
 * buffer starts as "junk", so a failed read that leaves the name unset shows up as a mismatch
 * instead of passing by chance.
 */
#include "client/servers/login_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/folders.h"

namespace {

class LoginFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array rather than a
    // string literal.
    char folder[] = "/tmp/kestu_login_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // folder_ keeps a trailing slash, the same form as the "/nonexistent/folder/" path the tests
    // pass.
    folder_ = std::string(folder) + "/";
  }
  void TearDown() override { EXPECT_EQ(plat_folder_remove_all(folder_.c_str()), 0); }
  std::string contents() {
    std::string text;
    FILE* f = std::fopen((folder_ + "login.json").c_str(), "rb");
    // A distinct "(none)" lets a test tell a missing file apart from an empty one.
    if (!f) return "(none)";
    char buffer[1024];
    // One fread of at most 1024 bytes is enough, since every login text written here is far
    // shorter.
    text.assign(buffer, std::fread(buffer, 1, sizeof buffer, f));
    std::fclose(f);
    return text;
  }
  std::string folder_;
};

TEST_F(LoginFileTest, WritesTheExactTextAndReadsItBack) {
  ASSERT_TRUE(kestu_login_file_write(folder_.c_str(), "Tester"));
  EXPECT_EQ(contents(), "{\n\t\"format\": \"kestu client login 1\",\n\t\"name\": \"Tester\"\n}\n");
  char name[KESTU_NAME_BYTES] = "junk";
  EXPECT_TRUE(kestu_login_file_read(folder_.c_str(), name));
  EXPECT_STREQ(name, "Tester");
  // A second write replaces the first file's name rather than being refused because a file already
  // exists.
  EXPECT_TRUE(kestu_login_file_write(folder_.c_str(), "Newbie"));
  EXPECT_TRUE(kestu_login_file_read(folder_.c_str(), name));
  EXPECT_STREQ(name, "Newbie");
}

TEST_F(LoginFileTest, NamesOutsideTheRuleAreNeitherWrittenNorRead) {
  ASSERT_TRUE(kestu_login_file_write(folder_.c_str(), "Tester"));
  // Each name breaks the rule in a different way: an embedded quote, a leading digit, only two
  // characters, a trailing backslash, or 17 characters.
  for (const char* bad : {"Te\"st", "9lives", "ab", "Tester\\", "Abcdefghijklmnopq"}) {
    EXPECT_FALSE(kestu_login_file_write(folder_.c_str(), bad)) << bad;
  }
  // The file still holds Tester, so a refused write leaves the earlier file exactly as it was.
  EXPECT_EQ(contents(), "{\n\t\"format\": \"kestu client login 1\",\n\t\"name\": \"Tester\"\n}\n");

  struct Case {
    const char* text;
    const char* name;
  };
  // Over-long names are cut to their first 16 characters and then judged; "Abcdefghijklmno1_x" cut
  // to 16 is "Abcdefghijklmno1". A leading digit, format 2, a number as the name, an unclosed
  // object or a non-ASCII byte each give false and an empty name.
  const Case cases[] = {
      {"{\"format\": \"kestu client login 1\", \"name\": \"Ranger_7\"}", "Ranger_7"},
      {"{\"format\": \"kestu client login 1\", \"name\": \"Abcdefghijklmnopqrst\"}", "Abcdefghijklmnop"},
      {"{\"format\": \"kestu client login 1\", \"name\": \"Abcdefghijklmno1_x\"}", "Abcdefghijklmno1"},
      {"{\"format\": \"kestu client login 1\", \"name\": \"7Ranger\"}", ""},
      {"{\"format\": \"kestu client login 2\", \"name\": \"Ranger\"}", ""},
      {"{\"format\": \"kestu client login 1\", \"name\": 5}", ""},
      {"{\"format\": \"kestu client login 1\", \"name\": \"Ranger\"", ""},
      {"{\"format\": \"kestu client login 1\", \"name\": \"R\xc3\xa9my\"}", ""},
  };
  for (const Case& c : cases) {
    char name[KESTU_NAME_BYTES] = "junk";
    // The parse should succeed exactly when the case expects a non-empty name.
    EXPECT_EQ(kestu_login_file_parse(c.text, std::strlen(c.text), name), *c.name != '\0') << c.text;
    EXPECT_STREQ(name, c.name) << c.text;
  }
}

// The file is read up to 512 bytes: a login that ends there is read, one
// byte more is cut and read as nothing.
TEST_F(LoginFileTest, TheFileIsReadToItsLimit) {
  const std::string head = "{\"format\": \"kestu client login 1\", \"name\": \"Tester\"";
  for (const size_t size : {size_t{512}, size_t{513}}) {
    FILE* f = std::fopen((folder_ + "login.json").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The text is exactly size bytes: head, then size - head.size() - 1 spaces, then "}". At 513
    // the closing brace lies past the 512th byte, so the read sees an unclosed object.
    const std::string text = head + std::string(size - head.size() - 1, ' ') + "}";
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    char name[KESTU_NAME_BYTES] = "junk";
    EXPECT_EQ(kestu_login_file_read(folder_.c_str(), name), size == 512) << size;
    EXPECT_STREQ(name, size == 512 ? "Tester" : "") << size;
  }
}

TEST_F(LoginFileTest, AMissingFileOrFolderLeavesTheNameEmpty) {
  char name[KESTU_NAME_BYTES] = "junk";
  EXPECT_FALSE(kestu_login_file_read(folder_.c_str(), name));
  EXPECT_STREQ(name, "");
  EXPECT_FALSE(kestu_login_file_write("/nonexistent/folder/", "Tester"));
}

// The login file's path holds at most 599 characters, and writing it also
// needs room for the temporary file's longer name beside it. Extra slashes
// lengthen the folder's text without changing the folder.
TEST_F(LoginFileTest, PathsBeyondTheLimitAreNeitherWrittenNorRead) {
  ASSERT_TRUE(kestu_login_file_write(folder_.c_str(), "Tester"));
  const size_t file = std::strlen("login.json");
  // Slashes fill the path so that folder plus "login.json" has exactly path_length characters.
  // With the 24-character folder_, padded(599) appends 599 - 24 - 10 = 565 slashes.
  auto padded = [&](size_t path_length) { return folder_ + std::string(path_length - folder_.size() - file, '/'); };
  char name[KESTU_NAME_BYTES];
  // Writing goes through a temporary file whose name is PLAT_REPLACE_TEMPORARY_EXTRA characters
  // longer, so the longest login path a write accepts is that much below 599.
  const size_t longest_written = 599 - PLAT_REPLACE_TEMPORARY_EXTRA;
  EXPECT_TRUE(kestu_login_file_write(padded(longest_written).c_str(), "Writer"));
  EXPECT_FALSE(kestu_login_file_write(padded(longest_written + 1).c_str(), "Refused"));
  // Reading through a folder padded to the full 599 still finds the file written through the
  // shorter padding, because the extra slashes name the same folder.
  EXPECT_TRUE(kestu_login_file_read(padded(599).c_str(), name));
  EXPECT_STREQ(name, "Writer");
  EXPECT_FALSE(kestu_login_file_read(padded(600).c_str(), name));
  EXPECT_STREQ(name, "");
}

}  // namespace
