// Tests of whole-file reads, reads in pieces, durable replacement, appends, the executable's folder and the
// open-files limit.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kestu_files_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    plat_file_set_write_limit(SIZE_MAX);
    plat_file_set_name_source(nullptr);
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }

  std::string Path(const char* name) const { return (dir_ / name).string(); }
  // The folder's entries in name order: what a replace leaves behind.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  static void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // What someone may plant at a name where a file is written.
  enum Planted { kLink, kHardLink, kPipe, kFolder };
  static bool Plant(Planted planted, const std::string& victim, const std::string& at) {
    switch (planted) {
      case kLink:
        fs::create_symlink(victim, at);
        break;
      case kHardLink:
        fs::create_hard_link(victim, at);
        break;
      case kPipe:
        return mkfifo(at.c_str(), 0600) == 0;
      case kFolder:
        fs::create_directory(at);
        break;
    }
    return true;
  }

  fs::path dir_;
};

// ---- Reading ----------------------------------------------------------------

TEST_F(Files, ReadKeepsItsLimitAndRuleAndSaysWhyItFailed) {
  Write(Path("ten"), "0123456789");
  mkdir(Path("folder").c_str(), 0755);
  struct Case {
    const char* name;
    const char* file;
    uint64_t limit;
    plat_read_rule rule;
    plat_read_result result;
    const char* bytes;
    const char* reason;  // after a failure
  } cases[] = {
      {"under the limit", "ten", 11, PLAT_READ_REFUSE_ABOVE_LIMIT, PLAT_READ_OK, "0123456789", ""},
      {"at the limit", "ten", 10, PLAT_READ_REFUSE_ABOVE_LIMIT, PLAT_READ_OK, "0123456789", ""},
      {"any size", "ten", UINT64_MAX, PLAT_READ_REFUSE_ABOVE_LIMIT, PLAT_READ_OK, "0123456789", ""},
      {"refused above the limit", "ten", 9, PLAT_READ_REFUSE_ABOVE_LIMIT, PLAT_READ_TOO_LARGE, "",
       "larger than its limit"},
      {"cut at the limit", "ten", 4, PLAT_READ_CUT_AT_LIMIT, PLAT_READ_OK, "0123", ""},
      {"cut to nothing", "ten", 0, PLAT_READ_CUT_AT_LIMIT, PLAT_READ_OK, "", ""},
      {"a folder", "folder", 100, PLAT_READ_CUT_AT_LIMIT, PLAT_READ_CANNOT_READ, "", "Is a directory"},
      {"a missing file", "missing", 100, PLAT_READ_CUT_AT_LIMIT, PLAT_READ_CANNOT_READ, "",
       "No such file or directory"},
      {"below a file", "ten/x", 100, PLAT_READ_CUT_AT_LIMIT, PLAT_READ_CANNOT_READ, "", "Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat_file_bytes bytes;
    int error_number = -1;
    const plat_read_result result =
        plat_file_read(Path(c.file).c_str(), c.limit, c.rule, 3, &bytes, PLAT_READ_NAMED_BY_USER, &error_number);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data.get()), bytes.size), c.bytes);
    if (c.result == PLAT_READ_OK) {
      EXPECT_EQ(error_number, 0);
      for (size_t i = 0; i < 3; ++i) EXPECT_EQ(bytes.data[bytes.size + i], 0) << "padding byte " << i;
    } else {
      EXPECT_EQ(bytes.data, nullptr);
      EXPECT_EQ(plat_read_reason(result, error_number), c.reason);
    }
  }
  // Permission is the system's to judge: root reads what its mode forbids.
  Write(Path("closed"), "x");
  chmod(Path("closed").c_str(), 0);
  plat_file_reader reader;
  int error_number = 0;
  if (plat_file_open(&reader, Path("closed").c_str(), PLAT_READ_NAMED_BY_USER, &error_number) != PLAT_READ_OK) {
    EXPECT_EQ(plat_read_reason(PLAT_READ_CANNOT_READ, error_number), "Permission denied");
  }
  EXPECT_EQ(plat_read_reason(PLAT_READ_NOT_REGULAR, 0), "not a regular file");
}

// What stands in a folder the user did not name may be a pipe or a device
// planted there: it is looked at and refused without being read or waited on.
TEST_F(Files, AFileFoundInAFolderMustBeARegularFile) {
  Write(Path("room"), "text");
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  fs::create_symlink("pipe", Path("link to a pipe"));
  fs::create_symlink("/dev/zero", Path("device"));
  fs::create_symlink("room", Path("link to a file"));
  mkdir(Path("folder").c_str(), 0755);
  struct Case {
    const char* name;
    plat_read_result result;
  } cases[] = {
      {"room", PLAT_READ_OK},
      {"link to a file", PLAT_READ_OK},
      {"pipe", PLAT_READ_NOT_REGULAR},
      {"link to a pipe", PLAT_READ_NOT_REGULAR},
      {"device", PLAT_READ_NOT_REGULAR},
      {"folder", PLAT_READ_NOT_REGULAR},
      {"missing", PLAT_READ_CANNOT_READ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat_file_bytes bytes;
    EXPECT_EQ(
        plat_file_read(Path(c.name).c_str(), 100, PLAT_READ_REFUSE_ABOVE_LIMIT, 0, &bytes, PLAT_READ_FOUND_IN_FOLDER),
        c.result);
    EXPECT_EQ(bytes.size, c.result == PLAT_READ_OK ? 4u : 0u);
  }
}

// A pipe the user names is read as before: the read waits for its writer.
TEST_F(Files, APipeTheUserNamesIsReadToItsEnd) {
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  std::thread writer([this] {
    const int fd = open(Path("pipe").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    EXPECT_EQ(write(fd, "piped", 5), 5);
    close(fd);
  });
  plat_file_bytes bytes;
  EXPECT_EQ(plat_file_read(Path("pipe").c_str(), 100, PLAT_READ_REFUSE_ABOVE_LIMIT, 0, &bytes), PLAT_READ_OK);
  writer.join();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data.get()), bytes.size), "piped");
}

// Files under /proc state a size of 0; they are read to their end all the same.
TEST_F(Files, AFileThatStatesNoSizeIsReadToItsEnd) {
  plat_file_bytes bytes;
  ASSERT_EQ(plat_file_read("/proc/self/status", 1 << 20, PLAT_READ_REFUSE_ABOVE_LIMIT, 0, &bytes), PLAT_READ_OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data.get()), 5), "Name:");
  EXPECT_GT(bytes.size, 100u);
}

// A reader opens as the whole-file read does and gives every byte in order,
// whatever the size of the pieces asked for.
TEST_F(Files, ReadingInPiecesGivesTheWholeFile) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += char('a' + i % 26);
  Write(Path("long"), text);
  for (size_t piece : {size_t(1), size_t(7), size_t(4096), size_t(1) << 20}) {
    SCOPED_TRACE(piece);
    plat_file_reader reader;
    ASSERT_EQ(plat_file_open(&reader, Path("long").c_str()), PLAT_READ_OK);
    std::string got;
    std::vector<char> buffer(piece);
    int64_t n;
    while ((n = plat_file_read_some(&reader, buffer.data(), buffer.size())) > 0) got.append(buffer.data(), size_t(n));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(got, text);
  }
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  plat_file_reader reader;
  EXPECT_EQ(plat_file_open(&reader, Path("pipe").c_str(), PLAT_READ_FOUND_IN_FOLDER), PLAT_READ_NOT_REGULAR);
  EXPECT_EQ(plat_file_open(&reader, Path("missing").c_str()), PLAT_READ_CANNOT_READ);
  EXPECT_EQ(plat_file_open(&reader, dir_.c_str()), PLAT_READ_CANNOT_READ);
  char byte;
  EXPECT_EQ(plat_file_read_some(&reader, &byte, 1), -1) << "a reader that did not open reads nothing";
}

// ---- Replacing --------------------------------------------------------------

plat_replace_outcome Replace(const std::string& path, const std::string& text, bool backup = false) {
  plat_replace_options options;
  options.backup = backup;
  return plat_file_replace(path.c_str(), text.data(), text.size(), options);
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Temporary names drawn in a known order: "AAAAAA", then "BBBBBB", and so on.
int g_draws = 0;
bool CountingNames(void* bytes, size_t size) {
  std::memset(bytes, g_draws++, size);
  return true;
}
std::string Drawn(const std::string& name, char letter) { return name + ".tmp." + std::string(6, letter); }

TEST_F(Files, ReplaceWritesTheNewBytesAndKeepsWhatTheFileWas) {
  struct Case {
    const char* name;
    bool backup;
    bool link;  // the path is a relative link to the file
  } cases[] = {
      {"a plain file", false, false},
      {"with a backup", true, false},
      {"through a link", false, true},
      {"through a link, with a backup", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Path("data.txt");
    const std::string path = c.link ? Path("link.txt") : file;
    Write(file, "old text");
    chmod(file.c_str(), 0640);
    if (c.link) fs::create_symlink("data.txt", path);

    plat_replace_outcome outcome = Replace(path, "new text", c.backup);
    EXPECT_EQ(outcome.result, PLAT_REPLACE_OK);
    EXPECT_EQ(outcome.temporary.rfind(file + ".tmp.", 0), 0u) << outcome.temporary;
    EXPECT_EQ(outcome.temporary.size(), file.size() + 11);
    EXPECT_EQ(Read(file), "new text");
    EXPECT_EQ(ModeOf(file), 0640u);
    EXPECT_EQ(fs::is_symlink(path), c.link) << "a link stays a link";
    EXPECT_EQ(fs::exists(file + "~"), c.backup);
    if (c.backup) {
      EXPECT_EQ(Read(file + "~"), "old text");
      EXPECT_EQ(ModeOf(file + "~"), 0640u);
    }
    std::vector<std::string> left = {"data.txt"};
    if (c.backup) left.push_back("data.txt~");
    if (c.link) left.push_back("link.txt");
    EXPECT_EQ(Entries(), left) << "no temporary file is left";
    fs::remove_all(dir_);
    fs::create_directory(dir_);
  }
}

TEST_F(Files, ReplaceMakesAFileThatIsNotThereYet) {
  EXPECT_EQ(Replace(Path("new.txt"), "fresh").result, PLAT_REPLACE_OK);
  EXPECT_EQ(Read(Path("new.txt")), "fresh");
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(ModeOf(Path("new.txt")), 0666u & ~mask) << "the usual mode under the umask";
  // A dangling link leads to the file that gets made.
  fs::create_symlink("made.txt", Path("dangling"));
  EXPECT_EQ(Replace(Path("dangling"), "made").result, PLAT_REPLACE_OK);
  EXPECT_EQ(Read(Path("made.txt")), "made");
  EXPECT_TRUE(fs::is_symlink(Path("dangling")));
}

TEST_F(Files, AFailedReplaceKeepsTheOriginal) {
  struct Case {
    const char* name;
    std::function<void(const std::string& file)> arrange;
    plat_replace_result result;
    int error_number;
  } cases[] = {
      {"a write that fails half way", [](const std::string&) { plat_file_set_write_limit(3); },
       PLAT_REPLACE_CANNOT_WRITE, ENOSPC},
      // The system's own refusal, past the seam: a file size limit of 3 bytes.
      {"a write the system refuses",
       [](const std::string&) {
         signal(SIGXFSZ, SIG_IGN);
         rlimit small{};
         getrlimit(RLIMIT_FSIZE, &small);
         small.rlim_cur = 3;
         setrlimit(RLIMIT_FSIZE, &small);
       },
       PLAT_REPLACE_CANNOT_WRITE, EFBIG},
      {"every name drawn is taken",
       [](const std::string& file) {
         plat_file_set_name_source([](void* bytes, size_t size) {
           std::memset(bytes, 0, size);
           return true;
         });
         fs::create_directory(Drawn(file, 'A'));
       },
       PLAT_REPLACE_CANNOT_WRITE, EEXIST},
  };
  rlimit file_size{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &file_size), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Path("data.txt");
    Write(file, "old text");
    c.arrange(file);
    plat_replace_outcome outcome = Replace(file, "new text, longer than the old");
    plat_file_set_write_limit(SIZE_MAX);
    plat_file_set_name_source(nullptr);
    setrlimit(RLIMIT_FSIZE, &file_size);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.error_number, c.error_number);
    EXPECT_EQ(Read(file), "old text");
    // What stood at the temporary name before is left alone; a file of ours is gone.
    EXPECT_EQ(Entries().size(), c.error_number == EEXIST ? 2u : 1u);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
  }
}

// Whatever someone planted where a replace writes (a link or a hard link to
// another file, a pipe that would hang a writer) is never written through:
// that file keeps its bytes and its mode, and the save still goes on.
TEST_F(Files, PlantedLinksAndPipesAreNeverWrittenThrough) {
  enum Where { kFirstTemporaryName, kBackup, kFileNotFollowed, kFile };
  struct Case {
    const char* name;
    Where where;
    Planted planted;
  } cases[] = {
      {"a link at the temporary name", kFirstTemporaryName, kLink},
      {"a hard link at the temporary name", kFirstTemporaryName, kHardLink},
      {"a pipe at the temporary name", kFirstTemporaryName, kPipe},
      {"a folder at the temporary name", kFirstTemporaryName, kFolder},
      {"a link at the backup", kBackup, kLink},
      {"a hard link at the backup", kBackup, kHardLink},
      {"a pipe at the backup", kBackup, kPipe},
      {"a link at the file, not followed", kFileNotFollowed, kLink},
      {"a hard link at the file", kFile, kHardLink},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directory(Path("outside"));
    const std::string victim = Path("outside/victim");
    Write(victim, "someone else's");
    chmod(victim.c_str(), 0600);
    const std::string file = Path("data.txt");
    if (c.where != kFile && c.where != kFileNotFollowed) Write(file, "old text");
    const std::string at = c.where == kFirstTemporaryName ? Drawn(file, 'A') : c.where == kBackup ? file + "~" : file;
    ASSERT_TRUE(Plant(c.planted, victim, at));
    g_draws = 0;
    plat_file_set_name_source(CountingNames);
    plat_replace_options options;
    options.backup = c.where == kBackup;
    options.follow_link = c.where != kFileNotFollowed;
    const plat_replace_outcome outcome = plat_file_replace(file.c_str(), "new text", 8, options);
    plat_file_set_name_source(nullptr);

    EXPECT_EQ(outcome.result, PLAT_REPLACE_OK);
    EXPECT_EQ(Read(victim), "someone else's");
    EXPECT_EQ(ModeOf(victim), 0600u);
    EXPECT_EQ(Read(file), "new text");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    if (c.where == kFirstTemporaryName) {
      EXPECT_EQ(outcome.temporary, Drawn(file, 'B')) << "the next name is drawn";
      EXPECT_NE(fs::symlink_status(at).type(), fs::file_type::not_found) << "not ours to remove";
    }
    if (c.where == kBackup) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at)));
      EXPECT_EQ(Read(at), "old text");
    }
    fs::remove_all(dir_);
    fs::create_directory(dir_);
  }
}

// Under follow_only_inside a link is judged by where the OS takes it, folder
// links and ".." included: only a file inside the link's own folder is
// written, and a refused replace makes nothing at all, not even a temporary
// file. The folder itself may be reached through a link.
TEST_F(Files, ALinkIsFollowedOnlyToAFileInsideItsFolder) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> links;  // in world/: name, what it leads to
    const char* written;                                     // under world/, or null when refused
    plat_replace_result result;
    const char* target;  // under PLAT_REPLACE_OUTSIDE, below the test's folder
  } cases[] = {
      {"a link to a file outside", {{"data", "../outside/victim"}}, nullptr, PLAT_REPLACE_OUTSIDE, "outside/victim"},
      {"an absolute link outside", {{"data", "ABS/outside/victim"}}, nullptr, PLAT_REPLACE_OUTSIDE, "outside/victim"},
      {"a dangling link outside", {{"data", "../outside/new"}}, nullptr, PLAT_REPLACE_OUTSIDE, "outside/new"},
      {"a link to a folder outside", {{"data", "../outside"}}, nullptr, PLAT_REPLACE_OUTSIDE, "outside"},
      // Its path begins with the folder's, but it lies beside it.
      {"a link into a sibling whose name begins with the folder's",
       {{"data", "../world2/victim"}},
       nullptr,
       PLAT_REPLACE_OUTSIDE,
       "world2/victim"},
      {"a link to the folder's parent", {{"data", ".."}}, nullptr, PLAT_REPLACE_OUTSIDE, ""},
      {"a link to the folder itself", {{"data", "."}}, nullptr, PLAT_REPLACE_OUTSIDE, "world"},
      {"a link through a folder link",
       {{"out", "../outside"}, {"data", "out/victim"}},
       nullptr,
       PLAT_REPLACE_OUTSIDE,
       "outside/victim"},
      {"a chain that ends outside",
       {{"hop", "../outside/victim"}, {"data", "hop"}},
       nullptr,
       PLAT_REPLACE_OUTSIDE,
       "outside/victim"},
      {"a dangling link into a missing folder", {{"data", "nowhere/new"}}, nullptr, PLAT_REPLACE_CANNOT_WRITE, ""},
      {"a link to a file inside", {{"data", "sub/inside"}}, "sub/inside", PLAT_REPLACE_OK, ""},
      {"a dangling link inside", {{"data", "sub/new"}}, "sub/new", PLAT_REPLACE_OK, ""},
      {"a link out and back in", {{"data", "../world/sub/inside"}}, "sub/inside", PLAT_REPLACE_OK, ""},
      {"a chain that stays inside", {{"hop", "sub/inside"}, {"data", "hop"}}, "sub/inside", PLAT_REPLACE_OK, ""},
  };
  const std::string real = fs::canonical(dir_).string();
  for (const bool through_alias : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (through_alias ? ", the folder reached through a link" : ""));
      fs::create_directories(Path("outside"));
      fs::create_directories(Path("world2"));
      fs::create_directories(Path("world/sub"));
      fs::create_directory_symlink("world", Path("alias"));
      Write(Path("outside/victim"), "someone else's");
      Write(Path("world2/victim"), "someone else's");
      Write(Path("world/sub/inside"), "old text");
      for (const auto& [name, to] : c.links) {
        const std::string leads = std::string(to).rfind("ABS", 0) == 0 ? dir_.string() + (to + 3) : to;
        fs::create_symlink(leads, Path("world/") + name);
      }

      const std::string path = Path(through_alias ? "alias/data" : "world/data");
      plat_replace_options options;
      options.follow_only_inside = true;
      const plat_replace_outcome outcome = plat_file_replace(path.c_str(), "new text", 8, options);
      EXPECT_EQ(outcome.result, c.result);
      if (c.result == PLAT_REPLACE_OUTSIDE) {
        EXPECT_EQ(outcome.target, *c.target ? real + "/" + c.target : real);
      }
      if (c.result == PLAT_REPLACE_CANNOT_WRITE) {
        EXPECT_EQ(outcome.error_number, ENOENT);
      }
      EXPECT_EQ(Read(Path("outside/victim")), "someone else's");
      EXPECT_EQ(Read(Path("world2/victim")), "someone else's");
      EXPECT_EQ(Read(Path("world/sub/inside")),
                c.written && std::string(c.written) == "sub/inside" ? "new text" : "old text");
      if (c.written) {
        EXPECT_EQ(Read(Path("world/") + c.written), "new text");
      }
      EXPECT_TRUE(fs::is_symlink(Path("world/data"))) << "the link stays";
      std::vector<std::string> outside;
      for (const auto& entry : fs::directory_iterator(Path("outside"))) outside.push_back(entry.path().filename());
      EXPECT_EQ(outside, std::vector<std::string>{"victim"}) << "nothing made outside";
      for (const auto& entry : fs::recursive_directory_iterator(Path("world"))) {
        EXPECT_EQ(entry.path().string().find(".tmp."), std::string::npos) << entry.path();
      }
      fs::remove_all(dir_);
      fs::create_directory(dir_);
    }
  }
}

// A backup may be required: then a copy that fails stops the save and the
// file keeps its bytes; what is no regular file has no bytes to keep.
TEST_F(Files, ARequiredBackupThatFailsStopsTheReplace) {
  struct Case {
    const char* name;
    bool required;
    bool pipe;  // a pipe stands at the file
    plat_replace_result result;
  } cases[] = {
      {"a copy that fails, not required", false, false, PLAT_REPLACE_OK},
      {"a copy that fails, required", true, false, PLAT_REPLACE_CANNOT_BACK_UP},
      {"a pipe, required", true, true, PLAT_REPLACE_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Path("data.txt");
    const std::string old(1000, 'o');
    if (c.pipe) {
      ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    } else {
      Write(file, old);
    }
    // The new bytes fit under the limit, the copy of the old ones does not.
    plat_file_set_write_limit(100);
    plat_replace_options options;
    options.backup = true;
    options.backup_required = c.required;
    const plat_replace_outcome outcome = plat_file_replace(file.c_str(), "new text", 8, options);
    plat_file_set_write_limit(SIZE_MAX);
    EXPECT_EQ(outcome.result, c.result);
    if (c.result == PLAT_REPLACE_CANNOT_BACK_UP) {
      EXPECT_EQ(outcome.error_number, ENOSPC);
      EXPECT_EQ(Read(file), old);
      EXPECT_EQ(Entries(), std::vector<std::string>{"data.txt"}) << "no temporary file and no backup";
    } else {
      EXPECT_EQ(Read(file), "new text");
      EXPECT_EQ(Entries(), std::vector<std::string>{"data.txt"}) << "a failed or needless copy leaves none";
    }
    fs::remove_all(dir_);
    fs::create_directory(dir_);
  }
}

TEST_F(Files, AFolderInTheFilesPlaceIsNotReplaced) {
  fs::create_directory(Path("data.txt"));
  plat_replace_outcome outcome = Replace(Path("data.txt"), "text");
  EXPECT_EQ(outcome.result, PLAT_REPLACE_CANNOT_RENAME);
  EXPECT_EQ(outcome.error_number, EISDIR);
  EXPECT_TRUE(fs::is_directory(Path("data.txt")));
  EXPECT_EQ(Entries(), std::vector<std::string>{"data.txt"});
}

// Root writes into any folder, so as root the replace runs in a child that
// has become the unprivileged user first.
TEST_F(Files, AReadOnlyFolderRefusesTheReplaceAndKeepsTheOriginal) {
  const std::string file = Path("data.txt");
  Write(file, "old text");
  chmod(file.c_str(), 0644);
  chmod(dir_.c_str(), 0555);
  auto attempt = [&file] {
    plat_replace_outcome outcome = Replace(file, "new text");
    return outcome.result == PLAT_REPLACE_CANNOT_WRITE && outcome.error_number == EACCES;
  };
  if (geteuid() != 0) {
    EXPECT_TRUE(attempt());
  } else {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const uid_t nobody = 65534;
      _exit(setgid(nobody) == 0 && setuid(nobody) == 0 && attempt() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(Read(file), "old text");
  EXPECT_EQ(Entries(), std::vector<std::string>{"data.txt"});
}

// ---- Appending --------------------------------------------------------------

std::string Append(const std::string& path, const std::string& text, plat_append_options options = {}) {
  plat_append_file file;
  const plat_append_outcome outcome = plat_append_open(&file, path.c_str(), options);
  if (outcome.result != PLAT_APPEND_OK) return "refused " + std::to_string(outcome.result);
  if (!plat_append_write(&file, text.data(), text.size())) return "write failed";
  return plat_append_close(&file) ? "ok" : "close failed";
}

TEST_F(Files, AppendsFollowTheFileOrStartItAnew) {
  struct Case {
    const char* name;
    bool there;
    bool empty_first;
    bool sync;
    const char* after;
  } cases[] = {
      {"a missing file is made", false, false, false, "line\n"},
      {"lines follow what is there", true, false, false, "old\nline\n"},
      {"synced lines follow too", true, false, true, "old\nline\n"},
      {"emptied first", true, true, false, "line\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Path("lines");
    if (c.there) Write(file, "old\n");
    plat_append_options options;
    options.empty_first = c.empty_first;
    options.sync_each_write = c.sync;
    EXPECT_EQ(Append(file, "line\n", options), "ok");
    EXPECT_EQ(Read(file), c.after);
    // The same, where the path is a fixed name in a shared folder.
    fs::remove(file);
    if (c.there) Write(file, "old\n");
    options.origin = PLAT_APPEND_IN_SHARED_FOLDER;
    EXPECT_EQ(Append(file, "line\n", options), "ok");
    EXPECT_EQ(Read(file), c.after);
    fs::remove(file);
  }
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(Append(Path("made"), "x"), "ok");
  EXPECT_EQ(ModeOf(Path("made")), 0644u & ~mask);
}

// A name in a shared folder may hold what someone planted there: it is
// refused before anything is cut or written, and a name the user gave is
// taken as it stands.
TEST_F(Files, AppendsInASharedFolderRefuseWhatWasPlanted) {
  struct Case {
    const char* name;
    Planted planted;
    plat_append_result shared;
    bool user_may;  // opened when the user names it
  } cases[] = {
      {"a link", kLink, PLAT_APPEND_LINK, true},
      {"a hard link", kHardLink, PLAT_APPEND_SHARED, true},
      {"a pipe", kPipe, PLAT_APPEND_NOT_REGULAR, false},
      {"a folder", kFolder, PLAT_APPEND_CANNOT_OPEN, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string victim = Path("victim");
    Write(victim, "someone else's");
    const std::string at = Path("log");
    ASSERT_TRUE(Plant(c.planted, victim, at));
    plat_append_options options;
    options.empty_first = true;
    options.origin = PLAT_APPEND_IN_SHARED_FOLDER;
    plat_append_file file;
    const plat_append_outcome outcome = plat_append_open(&file, at.c_str(), options);
    EXPECT_EQ(outcome.result, c.shared);
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(Read(victim), "someone else's");
    if (c.user_may) {
      options.origin = PLAT_APPEND_NAMED_BY_USER;
      EXPECT_EQ(Append(at, "dumped", options), "ok");
      EXPECT_EQ(Read(victim), "dumped");
    }
    fs::remove_all(dir_);
    fs::create_directory(dir_);
  }
  plat_append_options options;
  options.empty_first = true;
  EXPECT_EQ(Append("/dev/null", "dumped", options), "ok") << "a device the user names";
}

TEST_F(Files, AFailedAppendSaysSo) {
  plat_append_file file;
  ASSERT_EQ(plat_append_open(&file, Path("lines").c_str()).result, PLAT_APPEND_OK);
  plat_file_set_write_limit(3);
  EXPECT_FALSE(plat_append_write(&file, "line\n", 5));
  EXPECT_EQ(errno, ENOSPC);
  plat_file_set_write_limit(SIZE_MAX);
  EXPECT_TRUE(plat_append_write(&file, "more\n", 5));
  EXPECT_TRUE(plat_append_close(&file));
  EXPECT_FALSE(plat_append_write(&file, "closed\n", 7));
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(plat_append_open(&file, Path("no folder/lines").c_str()).error_number, ENOENT);
}

// A pipe opened never to wait holds its writer nowhere: not at the opening
// before a reader comes, not at a write the full pipe cannot take (a short
// write takes part of a long one, nothing of a short one), and a reader that
// goes away is said as EPIPE, not a signal.
TEST_F(Files, AppendsThatNeverWaitOnAPipe) {
  const std::string pipe = Path("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  plat_append_options options;
  options.never_wait = true;
  plat_append_file file;
  EXPECT_EQ(plat_append_open(&file, pipe.c_str(), options).result, PLAT_APPEND_NO_READER);
  EXPECT_FALSE(file.is_open());

  const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(plat_append_open(&file, pipe.c_str(), options).result, PLAT_APPEND_OK);
  const int capacity = fcntl(reader, F_SETPIPE_SZ, 4096);
  ASSERT_GE(capacity, 4096);
  const std::string long_line(size_t(capacity) + 100, 'x');
  EXPECT_EQ(plat_append_write_now(&file, long_line.data(), long_line.size()), capacity) << "as much as fits";
  EXPECT_EQ(plat_append_write_now(&file, "line\n", 5), 0) << "full: nothing";
  std::vector<char> taken(size_t(capacity) + 100);
  EXPECT_EQ(read(reader, taken.data(), taken.size()), capacity);
  EXPECT_EQ(plat_append_write_now(&file, "line\n", 5), 5);
  close(reader);
  signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(plat_append_write_now(&file, "gone\n", 5), -1);
  EXPECT_EQ(errno, EPIPE);
  signal(SIGPIPE, SIG_DFL);
  EXPECT_TRUE(plat_append_close(&file));

  // A file never waits anyway: every byte goes.
  ASSERT_EQ(plat_append_open(&file, Path("lines").c_str(), options).result, PLAT_APPEND_OK);
  EXPECT_EQ(plat_append_write_now(&file, long_line.data(), long_line.size()), int64_t(long_line.size()));
  EXPECT_TRUE(plat_append_close(&file));
  EXPECT_EQ(Read(Path("lines")), long_line);
}

// Lines to a pipe that stops reading go out whole or not at all: the end of a
// line the full pipe took in part leaves before any other, a line offered
// meanwhile is dropped and counted, and a reader that goes away is a refusal
// that loses the line it left cut.
TEST_F(Files, WholeLinesToAPipeThatStopsReading) {
  const std::string pipe = Path("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  plat_append_lines lines;
  EXPECT_EQ(plat_append_line(&lines, "early\n", 6), PLAT_APPEND_LINE_DROPPED) << "nobody reads yet: not open";
  const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  plat_append_options options;
  options.never_wait = true;
  ASSERT_EQ(plat_append_open(&lines.file, pipe.c_str(), options).result, PLAT_APPEND_OK);
  const int capacity = fcntl(reader, F_SETPIPE_SZ, 4096);
  ASSERT_GE(capacity, 4096);
  const std::string long_line = std::string(size_t(capacity) + 100, 'x') + "\n";
  std::vector<char> taken(long_line.size() * 2);
  auto read_all = [&] {
    const ssize_t n = read(reader, taken.data(), taken.size());
    return std::string(taken.data(), size_t(n > 0 ? n : 0));
  };

  EXPECT_EQ(plat_append_line(&lines, long_line.data(), long_line.size()), PLAT_APPEND_LINE_TAKEN);
  EXPECT_EQ(plat_append_line(&lines, "dropped\n", 8), PLAT_APPEND_LINE_DROPPED) << "the end of the long one goes first";
  std::string read_back = read_all();
  EXPECT_TRUE(plat_append_line_rest(&lines));
  EXPECT_EQ(plat_append_line(&lines, "next\n", 5), PLAT_APPEND_LINE_TAKEN);
  read_back += read_all();
  EXPECT_EQ(read_back, long_line + "next\n");
  EXPECT_EQ(lines.lines, 4u);
  EXPECT_EQ(lines.dropped, 2u);

  EXPECT_EQ(plat_append_line(&lines, long_line.data(), long_line.size()), PLAT_APPEND_LINE_TAKEN);
  close(reader);
  signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(plat_append_line(&lines, "gone\n", 5), PLAT_APPEND_LINE_REFUSED);
  EXPECT_EQ(errno, EPIPE);
  signal(SIGPIPE, SIG_DFL);
  EXPECT_EQ(lines.dropped, 4u) << "the line left cut, and the one refused";
  EXPECT_TRUE(lines.file.is_open()) << "what a refusal ends is the caller's to say";
  EXPECT_TRUE(plat_append_lines_close(&lines));
}

// A line may wait, when asked, for a reader that is slow: it goes out whole
// once the reader makes room in time, and is dropped when none is made. A
// line still cut at the close is counted.
TEST_F(Files, AWholeLineMayWaitForAPipeToMakeRoom) {
  const std::string pipe = Path("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  plat_append_options options;
  options.never_wait = true;
  plat_append_lines lines;
  ASSERT_EQ(plat_append_open(&lines.file, pipe.c_str(), options).result, PLAT_APPEND_OK);
  const int capacity = fcntl(reader, F_SETPIPE_SZ, 4096);
  ASSERT_GE(capacity, 4096);
  const std::string fill = std::string(size_t(capacity) - 1, 'x') + "\n";
  ASSERT_EQ(plat_append_line(&lines, fill.data(), fill.size()), PLAT_APPEND_LINE_TAKEN);
  EXPECT_EQ(plat_append_line(&lines, "late\n", 5, 20), PLAT_APPEND_LINE_DROPPED) << "nobody made room";

  const std::string last = std::string(size_t(capacity) + 100, 'y') + "\n";
  std::string read_back;
  std::thread slow([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    char buffer[8192];
    while (read_back.size() < fill.size() + last.size()) {
      const ssize_t n = read(reader, buffer, sizeof buffer);
      if (n > 0) read_back.append(buffer, size_t(n));
      if (n <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  EXPECT_EQ(plat_append_line(&lines, last.data(), last.size(), 10000), PLAT_APPEND_LINE_TAKEN);
  EXPECT_TRUE(lines.rest.empty()) << "waited for whole";
  slow.join();
  EXPECT_EQ(read_back, fill + last);

  EXPECT_EQ(plat_append_line(&lines, last.data(), last.size()), PLAT_APPEND_LINE_TAKEN);
  EXPECT_FALSE(lines.rest.empty());
  EXPECT_TRUE(plat_append_lines_close(&lines));
  EXPECT_EQ(lines.dropped, 2u) << "the late line, and the one the close leaves cut";
  close(reader);
}

// Lines asked to reach the disk are synced in a regular file; a pipe has no
// disk, and takes its lines all the same.
TEST_F(Files, LinesThatNeverWaitAreSyncedOnlyInARegularFile) {
  const std::string pipe = Path("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const struct Case {
    const char* name;
    std::string path;
    bool synced;
  } cases[] = {{"a regular file", Path("report"), true}, {"a pipe", pipe, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat_append_options options;
    options.never_wait = true;
    options.sync_each_write = true;
    plat_append_lines lines;
    ASSERT_EQ(plat_append_open(&lines.file, c.path.c_str(), options).result, PLAT_APPEND_OK);
    EXPECT_EQ(lines.file.sync, c.synced);
    EXPECT_EQ(plat_append_line(&lines, "line\n", 5), PLAT_APPEND_LINE_TAKEN);
    EXPECT_EQ(lines.dropped, 0u);
  }
  EXPECT_EQ(Read(Path("report")), "line\n");
  char buffer[16];
  EXPECT_EQ(read(reader, buffer, sizeof buffer), 5);
  close(reader);
}

// Writers that share a file put each line before or after another's, never
// inside it: every line comes back whole.
TEST_F(Files, LinesFromTwoWritersNeverMix) {
  constexpr int kLines = 2000;
  auto writer = [this](char letter) {
    plat_append_file file;
    ASSERT_EQ(plat_append_open(&file, Path("shared").c_str()).result, PLAT_APPEND_OK);
    const std::string line = std::string(300, letter) + "\n";
    for (int i = 0; i < kLines; ++i) ASSERT_TRUE(plat_append_write(&file, line.data(), line.size()));
  };
  std::thread a(writer, 'a');
  std::thread b(writer, 'b');
  a.join();
  b.join();
  std::istringstream lines(Read(Path("shared")));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    ASSERT_EQ(line, std::string(300, line[0])) << "line " << count;
  }
  EXPECT_EQ(count, 2 * kLines);
}

// ---- The process ------------------------------------------------------------

TEST(Process, TheExecutableFolderHoldsThisProgram) {
  const std::string folder = plat_executable_folder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_TRUE(fs::exists(folder + "kestu_platform_tests"));
}

TEST(Process, TheOpenFilesLimitIsRaisedToTheHardOne) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const int64_t raised = plat_raise_open_file_limit();
  const int64_t hard = limit.rlim_max == RLIM_INFINITY ? INT64_MAX : int64_t(limit.rlim_max);
  EXPECT_EQ(raised, hard);
}

}  // namespace
