// Tests of what stands at a path, folder listings, making, renaming and
// removing, and the text of paths.
#include "platform/folders.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Each test gets its own new folder under /tmp. SetUp makes it and TearDown removes it with
// everything in it, so no test sees another's files.
class Folders : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the six X's in place, so the pattern must be a writable array, not a string
    // literal. dir_ takes the rewritten text.
    char pattern[] = "/tmp/kestu_folders_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // The failure seam is cleared before the removal. A test that set a failure and then stopped
    // early would otherwise make plat_folder_remove_all fail with that same error.
    plat_folder_set_failure(0);
    EXPECT_EQ(plat_folder_remove_all(dir_.c_str()), 0);
  }

  // Path("") gives dir_ with a trailing slash, which is how Names("") lists the test folder
  // itself.
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& text) const {
    // The temporary stream is flushed and closed at the end of the statement, so the file holds
    // the text before the next line runs.
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Passing false reports a link as itself rather than as what it points to, so a dangling link
  // reads PLAT_PATH_LINK, not PLAT_PATH_NONE.
  plat_path_kind Kind(const std::string& name) const { return plat_path_look(Path(name).c_str(), false).kind; }
  std::vector<std::string> Names(const std::string& folder) const {
    std::vector<plat_folder_entry> entries;
    // This is an EXPECT because ASSERT works only in functions returning void. If the listing
    // fails, the names come back empty and the caller's comparison fails as well.
    EXPECT_EQ(plat_folder_list(Path(folder).c_str(), &entries), 0);
    std::vector<std::string> names;
    for (const plat_folder_entry& e : entries) names.push_back(e.name);
    return names;
  }

  std::string dir_;
};

// ---- Looking ------------------------------------------------------------------------

TEST_F(Folders, LookTellsWhatStandsAtAPathWithOrWithoutItsLink) {
  Write("file", "x");
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
  ASSERT_EQ(symlink("file", Path("link to a file").c_str()), 0);
  ASSERT_EQ(symlink("folder", Path("link to a folder").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", Path("dangling").c_str()), 0);
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  // followed is the kind with links resolved, as the one-argument look gives it; itself is the
  // kind of the path without following a link. A fifo is PLAT_PATH_OTHER either way.
  struct Case {
    const char* name;
    plat_path_kind followed;
    plat_path_kind itself;
  } cases[] = {
      {"file", PLAT_PATH_FILE, PLAT_PATH_FILE},           {"folder", PLAT_PATH_FOLDER, PLAT_PATH_FOLDER},
      {"link to a file", PLAT_PATH_FILE, PLAT_PATH_LINK}, {"link to a folder", PLAT_PATH_FOLDER, PLAT_PATH_LINK},
      {"dangling", PLAT_PATH_NONE, PLAT_PATH_LINK},       {"pipe", PLAT_PATH_OTHER, PLAT_PATH_OTHER},
      {"missing", PLAT_PATH_NONE, PLAT_PATH_NONE},        {"file/under a file", PLAT_PATH_NONE, PLAT_PATH_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plat_path_look(Path(c.name).c_str()).kind, c.followed);
    EXPECT_EQ(plat_path_look(Path(c.name).c_str(), false).kind, c.itself);
    // plat_is_folder follows links, so "link to a folder" counts as a folder and a dangling link
    // does not.
    EXPECT_EQ(plat_is_folder(Path(c.name).c_str()), c.followed == PLAT_PATH_FOLDER);
  }
  // The system refuses a name of PATH_MAX + 1 bytes outright, so look gives PLAT_PATH_UNREADABLE
  // with ENAMETOOLONG. "file/under a file" above instead reads as PLAT_PATH_NONE.
  const std::string too_long(PATH_MAX + 1, 'a');
  const plat_path_status unreadable = plat_path_look(too_long.c_str());
  EXPECT_EQ(unreadable.kind, PLAT_PATH_UNREADABLE);
  EXPECT_EQ(unreadable.error_number, ENAMETOOLONG);
}

TEST_F(Folders, LookGivesTheModificationTimeToTheNanosecond) {
  Write("file", "x");
  // The first timespec is the access time, left as it was by UTIME_OMIT. The second sets the
  // modification time, which modified_ns must give as 1700000000 * 1000000000 + 123456789.
  const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, Path("file").c_str(), times, 0), 0);
  EXPECT_EQ(plat_path_look(Path("file").c_str()).modified_ns, 1700000000123456789);
}

// ---- Listing ------------------------------------------------------------------------

TEST_F(Folders, AListingIsSortedBytewiseWithTheKindOfEachEntry) {
  // Upper case B (0x42) sorts before lower case a (0x61). The name starting with byte 0xc3, above
  // every ASCII byte, sorts last, so the order is by raw bytes and not by locale.
  for (const char* name : {"b.room", "a.room", "\xc3\xa9.room", "B.room"}) Write(name, "");
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("sub", Path("link").c_str()), 0);
  std::vector<plat_folder_entry> entries;
  ASSERT_EQ(plat_folder_list(dir_.c_str(), &entries), 0);
  std::vector<std::string> names;
  for (const plat_folder_entry& e : entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"B.room", "a.room", "b.room", "link", "sub", "\xc3\xa9.room"}));
  EXPECT_EQ(entries[0].kind, PLAT_PATH_FILE);
  // The link is listed as a link, not as the folder it points to, so listing does not follow
  // links.
  EXPECT_EQ(entries[3].kind, PLAT_PATH_LINK);
  EXPECT_EQ(entries[4].kind, PLAT_PATH_FOLDER);

  // A stale entry is put in first to show that a failed listing empties the vector rather than
  // leaving old entries behind.
  entries.assign(1, plat_folder_entry{"stale", PLAT_PATH_FILE});
  EXPECT_EQ(plat_folder_list(Path("missing").c_str(), &entries), ENOENT);
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(plat_folder_list(Path("b.room").c_str(), &entries), ENOTDIR);
}

// ---- Changing ---------------------------------------------------------------------------

TEST_F(Folders, MakeLeavesAFolderOrSaysWhyNot) {
  // Making a folder that is already there, or a link to one, succeeds. Without parents, a missing
  // parent gives ENOENT. A file at the name gives EEXIST even with parents, and a file in the
  // parent chain gives ENOTDIR.
  Write("file", "x");
  ASSERT_EQ(mkdir(Path("there").c_str(), 0755), 0);
  ASSERT_EQ(symlink("there", Path("link").c_str()), 0);
  struct Case {
    const char* name;
    plat_make_rule rule;
    int error;
  } cases[] = {
      {"one", PLAT_MAKE_ONE, 0},
      {"there", PLAT_MAKE_ONE, 0},
      {"link", PLAT_MAKE_ONE, 0},
      {"a/b/c", PLAT_MAKE_WITH_PARENTS, 0},
      {"d/e/", PLAT_MAKE_WITH_PARENTS, 0},
      {"f/g", PLAT_MAKE_ONE, ENOENT},
      {"file", PLAT_MAKE_WITH_PARENTS, EEXIST},
      {"file/h", PLAT_MAKE_WITH_PARENTS, ENOTDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plat_folder_make(Path(c.name).c_str(), c.rule), c.error);
    // After each call the path is a folder exactly when the call reported 0, so a failed make
    // leaves no folder. The last check shows the file that was in the way is untouched.
    EXPECT_EQ(plat_is_folder(Path(c.name).c_str()), c.error == 0);
  }
  EXPECT_EQ(Read("file"), "x");
}

TEST_F(Folders, RenameReplacesOnlyWhenAskedTo) {
  struct Case {
    const char* name;
    bool target_there;  // a file at the new name
    bool dangling;      // a dangling link at the new name
    plat_rename_rule rule;
    int error;
  } cases[] = {
      {"to a free name", false, false, PLAT_RENAME_NEVER_REPLACE, 0},
      {"over a file, replacing", true, false, PLAT_RENAME_REPLACING, 0},
      {"over a file, never replacing", true, false, PLAT_RENAME_NEVER_REPLACE, EEXIST},
      {"over a dangling link, never replacing", false, true, PLAT_RENAME_NEVER_REPLACE, EEXIST},
  };
  // Each case writes old afresh and removes both names at its end. Because plat_remove_file
  // returns 0 for a missing name, that cleanup works whichever name is left.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("old", "moved");
    if (c.target_there) Write("new", "was there");
    if (c.dangling) {
      ASSERT_EQ(symlink("nowhere", Path("new").c_str()), 0);
    }
    EXPECT_EQ(plat_rename(Path("old").c_str(), Path("new").c_str(), c.rule), c.error);
    if (c.error == 0) {
      EXPECT_EQ(Read("new"), "moved");
      EXPECT_EQ(Kind("old"), PLAT_PATH_NONE);
    } else {
      EXPECT_EQ(Read("old"), "moved");
      // A refused rename leaves the target as it was. Kind does not follow links, so the dangling
      // link that blocked the never-replace rename is seen as a link.
      EXPECT_EQ(Kind("new"), c.dangling ? PLAT_PATH_LINK : PLAT_PATH_FILE);
    }
    ASSERT_EQ(plat_remove_file(Path("old").c_str()), 0);
    ASSERT_EQ(plat_remove_file(Path("new").c_str()), 0);
  }
  // With the rule left out, a missing source gives ENOENT.
  EXPECT_EQ(plat_rename(Path("missing").c_str(), Path("new").c_str()), ENOENT);
}

TEST_F(Folders, RemovingNeverReachesThroughALink) {
  ASSERT_EQ(mkdir(Path("outside").c_str(), 0755), 0);
  Write("outside/keep", "someone else's");
  ASSERT_EQ(plat_folder_make(Path("tree/inner").c_str(), PLAT_MAKE_WITH_PARENTS), 0);
  Write("tree/a", "");
  Write("tree/inner/b", "");
  // This link inside the tree points back out to outside. Removing the tree must delete the link
  // itself, not descend into it, which is why keep still holds its text afterwards.
  ASSERT_EQ(symlink("../outside", Path("tree/inner/to outside").c_str()), 0);
  ASSERT_EQ(symlink("outside/keep", Path("link to keep").c_str()), 0);

  // Removing a link to a file removes only the link.
  EXPECT_EQ(plat_remove_file(Path("link to keep").c_str()), 0);
  EXPECT_EQ(plat_folder_remove_all(Path("tree").c_str()), 0);
  EXPECT_EQ(Names(""), std::vector<std::string>{"outside"});
  EXPECT_EQ(Read("outside/keep"), "someone else's");
  // Both removals count a missing name as success. Removing a folder as a file gives EISDIR.
  EXPECT_EQ(plat_remove_file(Path("missing").c_str()), 0);
  EXPECT_EQ(plat_folder_remove_all(Path("missing").c_str()), 0);
  EXPECT_EQ(plat_remove_file(Path("outside").c_str()), EISDIR);
}

TEST_F(Folders, TheFailureSeamChangesNothing) {
  Write("file", "x");
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
  // While a failure number is set, every changing call returns it. The listing taken after the
  // seam is cleared shows both entries still in place.
  plat_folder_set_failure(EACCES);
  EXPECT_EQ(plat_folder_make(Path("new").c_str()), EACCES);
  EXPECT_EQ(plat_rename(Path("file").c_str(), Path("renamed").c_str()), EACCES);
  EXPECT_EQ(plat_remove_file(Path("file").c_str()), EACCES);
  EXPECT_EQ(plat_folder_remove_all(Path("folder").c_str()), EACCES);
  plat_folder_set_failure(0);
  EXPECT_EQ(Names(""), (std::vector<std::string>{"file", "folder"}));
}

// ---- Path text ---------------------------------------------------------------------------

TEST(PathText, NamesStemsExtensionsParentsAndPlainForms) {
  // The name is what follows the last slash, empty after a trailing slash. The stem and extension
  // split at the last dot, but a name whose only dot leads, like ".autosave", is all stem. The
  // parent of a bare name is ".". The normal form collapses doubled slashes, "." parts and "x/.."
  // pairs, so "a/x/../b" becomes "a/b" with parent "a".
  struct Case {
    const char* path;
    const char* name;
    const char* stem;
    const char* extension;
    const char* parent;
    const char* normal;
  } cases[] = {
      {"a/b.room", "b.room", "b", ".room", "a", "a/b.room"},
      {"a/b.room~", "b.room~", "b", ".room~", "a", "a/b.room~"},
      {"a/b.c.room", "b.c.room", "b.c", ".room", "a", "a/b.c.room"},
      {"b.room", "b.room", "b", ".room", ".", "b.room"},
      {"a/.autosave", ".autosave", ".autosave", "", "a", "a/.autosave"},
      {"a/.room", ".room", ".room", "", "a", "a/.room"},
      {"a/b/", "", "", "", "a", "a/b"},
      {"/b", "b", "b", "", "/", "/b"},
      {"/", "", "", "", "/", "/"},
      {"", "", "", "", ".", ""},
      {".", ".", ".", "", ".", "."},
      {"..", "..", "..", "", ".", ".."},
      {"./b", "b", "b", "", ".", "b"},
      {"a//b/./c", "c", "c", "", "a/b", "a/b/c"},
      {"a/x/../b", "b", "b", "", "a", "a/b"},
      {"../x", "x", "x", "", "..", "../x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(plat_path_name(c.path), c.name);
    EXPECT_EQ(plat_path_stem(c.path), c.stem);
    EXPECT_EQ(plat_path_extension(c.path), c.extension);
    EXPECT_EQ(plat_path_parent(c.path), c.parent);
    EXPECT_EQ(plat_path_normal(c.path), c.normal);
  }
}

// Join adds a slash only when the first part lacks one, and an empty first part gives the second
// part unchanged. Absolute leaves an absolute path alone and puts the working directory before a
// relative one.
TEST(PathText, JoinAndAbsolute) {
  EXPECT_EQ(plat_path_join("a", "b.room"), "a/b.room");
  EXPECT_EQ(plat_path_join("a/", "b.room"), "a/b.room");
  EXPECT_EQ(plat_path_join("", "b.room"), "b.room");
  EXPECT_EQ(plat_path_absolute("/x/y"), "/x/y");
  char here[PATH_MAX];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  EXPECT_EQ(plat_path_absolute("x/y"), std::string(here) + "/x/y");
}

}  // namespace
