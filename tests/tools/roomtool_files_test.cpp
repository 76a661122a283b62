// The room tool's file commands (check, format, dump, convert) and the world
// check, run as command lines against files in a folder of the test's own.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/formats/roomdesc_read.h"
#include "game/formats/roomdesc_write.h"
#include "tools/common/file_io.h"
#include "tools/roomtool/roomtool.h"
#include "tool_run.h"

namespace {

// Puts the program name in front as argv[0] and hands the whole command line to RunTool with the
// tool's entry point, so each test writes only the arguments.
ToolOutput Roomtool(std::vector<std::string> args) {
  args.insert(args.begin(), "kestu_roomtool");
  return RunTool(kestu_roomtool_run, args);
}

// Builds a one-line version 2 description. An empty doors string leaves the key out, so
// Room("yard") gives {"kestu_room": 2, "name": "yard"} and a newline.
std::string Room(const std::string& name, const std::string& doors = "") {
  return "{\"kestu_room\": 2, \"name\": \"" + name + "\"" + (doors.empty() ? "" : ", \"doors\": [" + doors + "]") +
         "}\n";
}

// A door with a fixed position and size. "to" names the room it leads to by the name inside that
// room, and "door" names the door id there, so Door(1, "cave", 2) is door 1 leading to door 2 of
// cave.
std::string Door(int id, const std::string& to, int door) {
  return "{\"id\": " + std::to_string(id) + ", \"pos\": [0, 0], \"half\": [1, 1], \"to\": \"" + to +
         "\", \"door\": " + std::to_string(door) + "}";
}

// The line check prints for a room from Room: every count but doors is zero, the limits are the
// defaults of 16 players and 600 bodies, and one door takes the singular.
std::string Summary(const std::string& path, const std::string& name, int doors) {
  return path + ": " + name + ", 0 statics, 0 dynamics, " + std::to_string(doors) + (doors == 1 ? " door" : " doors") +
         ", 0 ropes, 0 mechanisms, 0 zones, limits 16 players 600 bodies\n";
}

// The canonical text of a description, as the writer gives it.
std::string Canonical(const std::string& text) {
  // The description is read straight into memory and written back, without the tool. The EXPECT
  // fails the calling test unless the reader takes every byte of the text.
  auto desc = std::make_unique<kestu_roomdesc>();
  EXPECT_EQ(kestu_roomdesc_read(desc.get(), text.data(), text.size()), text.size());
  // 1 << 18 is 262144 bytes, the same figure the size test expects in its message. The string is
  // trimmed to the length the writer reports.
  std::string out(1 << 18, '\0');
  out.resize(kestu_roomdesc_write(desc.get(), out.data(), out.size()));
  return out;
}

// A version 1 save of room hall with no objects at tick 42. Check summarises it as "save of room
// hall, 0 objects, tick 42, content 00000000000000ab, sim 21".
constexpr const char* kSave =
    "{\"kestu_save\": 1, \"room\": \"hall\", \"content_hash\": \"00000000000000ab\", \"sim\": 21, \"tick\": 42,\n"
    " \"rng\": \"0000000000000001\", \"spawn_seq\": 0, \"objects\": []}";

// Holds plat_file_set_write_limit for one scope and sets it back to SIZE_MAX on leaving, so a
// failing assertion cannot leave later tests unable to write.
class WriteLimit {
 public:
  explicit WriteLimit(size_t bytes) { plat_file_set_write_limit(bytes); }
  ~WriteLimit() { plat_file_set_write_limit(SIZE_MAX); }
};

// Nothing at all gets the usage alone; anything else wrong is named right
// before it.
TEST(RoomtoolCommandLine, NamesWhatIsWrongBeforeTheUsage) {
  // Printed after every error line below, and alone when no arguments are given.
  const std::string usage =
      "usage: kestu_roomtool check FILE... | format FILE... | dump FILE | world DIR | convert "
      "FILE... | bench FILE [--ticks N] [--players P] [--workers W] [--seed S] [--csv]\n";
  // Each case pairs a command line with the line expected before the usage; an empty err means the
  // usage comes alone.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{}, ""},
      {{"check"}, "kestu_roomtool: check: needs a file\n"},
      {{"format"}, "kestu_roomtool: format: needs a file\n"},
      {{"bench"}, "kestu_roomtool: bench: needs a file\n"},
      {{"world"}, "kestu_roomtool: world: needs a folder\n"},
      {{"list", "a.room"}, "kestu_roomtool: list: unknown command\n"},
      {{"--bogus"}, "kestu_roomtool: --bogus: unknown option\n"},
      {{"dump", "a.room", "b.room"}, "kestu_roomtool: dump b.room: takes one argument, a file\n"},
      {{"world", "a", "b"}, "kestu_roomtool: world b: takes one argument, a folder\n"},
      // Only bench takes options, after its file; nothing like one is read as a file.
      {{"check", "a.room", "--bogus"}, "kestu_roomtool: --bogus: unknown option\n"},
      {{"format", "-x", "a.room"}, "kestu_roomtool: -x: unknown option\n"},
      {{"dump", "--csv"}, "kestu_roomtool: --csv: unknown option\n"},
      {{"world", "a", "--bogus"}, "kestu_roomtool: --bogus: unknown option\n"},
      {{"bench", "--ticks", "5", "a.room"}, "kestu_roomtool: --ticks: comes after the room file\n"},
      {{"bench", "--bogus", "a.room"}, "kestu_roomtool: --bogus: unknown option\n"},
  };
  // Every case exits with status 2 and writes nothing to standard output.
  for (const auto& c : cases) {
    ToolOutput r = Roomtool(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err + usage);
  }
}

TEST(RoomtoolCheck, SummarisesEveryFileAndGoesOnAfterAFailingOne) {
  // Each test gets a folder of its own, so the paths in the messages are absolute and unique.
  TempDir dir;
  std::string hall = dir.Write("hall.room", Room("hall", Door(1, "cave", 2)));
  // The name is a number on the second line, which gives the ":2: name" error.
  std::string bad = dir.Write("bad.room", "{\"kestu_room\": 2,\n \"name\": 5}");
  // Trigger 5 refers to nothing, because this room has no lever, plate, button or relay.
  std::string link = dir.Write(
      "link.room",
      "{\"kestu_room\": 2, \"mechanisms\": [{\"kind\": \"motor\", \"pos\": [0, 0], \"half\": [1, 1], \"speed\": 1, \"trigger\": 5}]}");
  // The old text format. Check only names it and points to convert.
  std::string v1 = dir.Write("old.room", "kestu room 1\n");
  std::string save = dir.Write("hall.save", kSave);
  // A save of version 2, which the reader refuses at byte 0.
  std::string bad_save = dir.Write("bad.save", "{\"kestu_save\": 2}");
  std::string empty = dir.Write("empty.txt", ""), empty_save = dir.Write("empty.save", "");
  // This path is never created, and folder.room is a directory that only looks like a room file.
  std::string missing = dir / "missing.room";
  std::string folder = dir / "folder.room";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);

  // A failing file comes first, so the run must go on past it. Every error is printed in argument
  // order.
  ToolOutput r = Roomtool({"check", bad, hall, missing, link, folder, v1, save, bad_save, empty, empty_save});
  // Status 1 when any file fails. Only the two good files reach standard output.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, Summary(hall, "hall", 1) + save +
                       ": save of room hall, 0 objects, tick 42, content 00000000000000ab, sim 21\n");
  const std::string tool = "kestu_roomtool: ";
  EXPECT_EQ(r.err, tool + bad + ":2: name\n" + tool + "cannot read " + missing + ": No such file or directory\n" +
                       tool + link + ": mechanism 0: trigger names no lever, plate, button or relay\n" + tool +
                       "cannot read " + folder + ": Is a directory\n" + tool + v1 +
                       ":1: a version 1 text room: run kestu_roomtool convert\n" + tool + bad_save +
                       ": byte 0: bad save: kestu_save must be 1\n" + tool + empty + ": empty\n" + tool + empty_save +
                       ": empty\n");

  // A run with only good files exits 0 and prints no errors.
  ToolOutput ok = Roomtool({"check", hall, save});
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.err, "");
}

// Every count the tool prints before its noun takes the singular for one.
TEST(RoomtoolCheck, SaysOneOfEachInTheSingular) {
  TempDir dir;
  // One of every kind, and limits of one player and one body, so every noun in the summary must
  // come out singular.
  const std::string room = dir.Write(
      "one.room",
      "{\"kestu_room\": 2, \"name\": \"one\", \"limits\": {\"players\": 1, \"bodies\": 1},\n"
      " \"statics\": [{\"shape\": \"box\", \"pos\": [0, -1], \"half\": [10, 1]}],\n"
      " \"dynamics\": [{\"shape\": \"circle\", \"pos\": [0, 3], \"radius\": 0.4}],\n"
      " \"doors\": [" +
          Door(1, "one", 1) +
          "],\n"
          " \"ropes\": [{\"pos\": [-5, 8], \"length\": 4, \"segments\": 8}],\n"
          " \"mechanisms\": [{\"kind\": \"motor\", \"pos\": [5, 6], \"radius\": 1, \"speed\": 1, \"torque\": 50}],\n"
          " \"zones\": [{\"kind\": \"water\", \"pos\": [0, 2], \"half\": [3, 1], \"density\": 1, \"drag\": 1}]}\n");
  // A save with a single box object, for "1 object".
  const std::string save = dir.Write(
      "one.save",
      "{\"kestu_save\": 1, \"room\": \"one\", \"content_hash\": \"00000000000000ab\", \"sim\": 21, \"tick\": 1,\n"
      " \"rng\": \"0000000000000001\", \"spawn_seq\": 0, \"objects\": [{\"shape\": \"box\", \"owner\": 0, \"seq\": 1,\n"
      " \"pos\": [0, 1], \"rot\": [1, 0], \"vel\": [0, 0], \"w\": 0, \"awake\": true, \"half\": [0.5, 0.5],\n"
      " \"density\": 1, \"friction\": 0.6}]}");
  ToolOutput r = Roomtool({"check", room, save});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, room + ": one, 1 static, 1 dynamic, 1 door, 1 rope, 1 mechanism, 1 zone, limits 1 player 1 body\n" +
                       save + ": save of room one, 1 object, tick 1, content 00000000000000ab, sim 21\n");
  // The same folder through the world check. The room's only door leads back to itself, which
  // counts as connected. one.save is not a *.room file, so the total is "1 room".
  ToolOutput world = Roomtool({"world", dir.path()});
  EXPECT_EQ(world.status, 0) << world.err;
  EXPECT_NE(world.out.find("\n1 room, every door connected\n"), std::string::npos) << world.out;
}

TEST(RoomtoolCheck, ReadsAFileUpToTheLimitAndRefusesOneByteMore) {
  TempDir dir;
  // The room is padded with trailing spaces to exactly the limit and to one byte over. The text
  // stays a valid description, so only the size decides.
  std::string room = Room("big");
  std::string exact = dir.Write("exact.room", room + std::string(KESTU_ROOMTOOL_FILE_LIMIT - room.size(), ' '));
  std::string over = dir.Write("over.room", room + std::string(KESTU_ROOMTOOL_FILE_LIMIT + 1 - room.size(), ' '));
  // The exact file is summarised and the larger one is refused by size alone.
  ToolOutput r = Roomtool({"check", exact, over});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, Summary(exact, "big", 0));
  EXPECT_EQ(r.err, "kestu_roomtool: " + over + ": larger than 262144 bytes\n");
}

TEST(RoomtoolFormat, RewritesInCanonicalFormKeepingThePermissions) {
  TempDir dir;
  // Keys are out of order and the whitespace is loose, so formatting must change the text.
  const std::string text = "{ \"name\":\"hall\",\"kestu_room\":2,\n\n \"doors\": [" + Door(1, "cave", 2) + "] }";
  std::string hall = dir.Write("hall.room", text);
  std::string save = dir.Write("hall.save", kSave);
  // The mode is set to 0640, which is unlikely to match the folder's default, to show that the
  // rewrite keeps the permissions.
  ASSERT_EQ(chmod(hall.c_str(), 0640), 0);
  // The expected bytes come from the writer directly, not from the tool.
  const std::string canonical = Canonical(text);

  ToolOutput r = Roomtool({"format", hall, save});
  EXPECT_EQ(r.status, 0) << r.err;
  // The reported byte count is the length of the written file. For the save it is read back after
  // formatting.
  EXPECT_EQ(r.out, "formatted " + hall + " (" + std::to_string(canonical.size()) + " bytes)\n" + "formatted " + save +
                       " (" + std::to_string(dir.Read("hall.save").size()) + " bytes)\n");
  EXPECT_EQ(dir.Read("hall.room"), canonical);
  struct stat st;
  ASSERT_EQ(stat(hall.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Only the two files remain, so no temporary file is left behind next to them.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"hall.room", "hall.save"}));

  // Canonical text stays byte for byte, and dump prints exactly those bytes.
  const std::string saved = dir.Read("hall.save");
  // A second format of canonical text must not change a byte.
  EXPECT_EQ(Roomtool({"format", hall, save}).status, 0);
  EXPECT_EQ(dir.Read("hall.room"), canonical);
  EXPECT_EQ(dir.Read("hall.save"), saved);
  EXPECT_EQ(Roomtool({"dump", hall}).out, canonical);
  EXPECT_EQ(Roomtool({"dump", save}).out, saved);

  // A file that does not read fails the run, and the files after it are formatted all the same.
  std::string broken = dir.Write("broken.room", "{");
  dir.Write("hall.room", text);
  ToolOutput mixed = Roomtool({"format", broken, hall});
  EXPECT_EQ(mixed.status, 1);
  EXPECT_EQ(mixed.out, "formatted " + hall + " (" + std::to_string(canonical.size()) + " bytes)\n");
  EXPECT_EQ(dir.Read("hall.room"), canonical);
  // A file that fails to read is left untouched.
  EXPECT_EQ(dir.Read("broken.room"), "{");
}

TEST(RoomtoolFormat, AFailingWriteKeepsTheOriginalAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string text = "{\"name\": \"hall\", \"kestu_room\": 2}";
  const std::string v1 = "kestu room 1\nname old\n";
  std::string hall = dir.Write("hall.room", text);
  std::string old = dir.Write("old.room", v1);
  // Ten bytes are fewer than either rewrite needs, so every file write fails with ENOSPC. The
  // limit is lifted when the test ends.
  WriteLimit limit(10);
  ToolOutput r = Roomtool({"format", hall});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // Nothing is printed as formatted when the write fails.
  EXPECT_EQ(r.err, "kestu_roomtool: cannot write " + hall + ": No space left on device\n");
  ToolOutput c = Roomtool({"convert", old});
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.err, "kestu_roomtool: cannot write " + old + ": No space left on device\n");
  // Both originals survive with their bytes, and the listing shows that no temporary file remains.
  EXPECT_EQ(dir.Read("hall.room"), text);
  EXPECT_EQ(dir.Read("old.room"), v1);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"hall.room", "old.room"}));

  // A dump onto an output that takes nothing, as a full device takes nothing: a
  // stream of the test's own whose every write fails, so no device is written.
  cookie_io_functions_t refuses{};
  // fopencookie treats -1 from the write callback as an error. errno is set so that the tool's
  // message can name it.
  refuses.write = [](void*, const char*, size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  // The cookie is null because the callback never reads it.
  FILE* full = fopencookie(nullptr, "w", refuses);
  ASSERT_NE(full, nullptr);
  char* err_text = nullptr;
  size_t err_size = 0;
  // Captures the tool's errors in memory. err_text and err_size are valid only after the stream is
  // flushed or closed.
  FILE* err = open_memstream(&err_text, &err_size);
  const char* const argv[] = {"kestu_roomtool", "dump", hall.c_str(), nullptr};
  // The tool is called directly, with the refusing stream as its output.
  EXPECT_EQ(kestu_roomtool_run(3, argv, full, err), 1);
  // Closing err first fills err_text and err_size for the comparison below.
  std::fclose(err);
  std::fclose(full);
  EXPECT_EQ(std::string(err_text, err_size), "kestu_roomtool: cannot write standard output: No space left on device\n");
  // open_memstream allocates with malloc, so the buffer is released with free.
  std::free(err_text);
}

TEST(RoomtoolConvert, TurnsVersion1RoomsIntoDescriptionsAndLeavesOthersAlone) {
  TempDir dir;
  // The trailing "# dark" and "# floor" comments are expected to survive as notes and as a note.
  const std::string v1 =
      "kestu room 1\nname cave # dark\nstatic box 0 -1 20 1 # floor\ndyn circle 0 3 0.5\n"
      "door 1 5 1 0.5 1 hall 2\nrope 0 10 5\n";
  std::string cave = dir.Write("cave.room", v1);
  std::string json = dir.Write("hall.room", Room("hall"));
  // A comment before the header line means the file is not taken as a version 1 room.
  std::string commented = dir.Write("commented.room", "# x\nkestu room 1\n");
  std::string broken = dir.Write("broken.room", "kestu room 1\n\nrope 0 0 40\n");
  // These limits convert, but the result fails to read back, so the original is kept.
  std::string wide = dir.Write("wide.room", "kestu room 1\nlimits -1 5\n");

  // Status 1 comes from broken and wide. Files left alone do not fail the run.
  ToolOutput r = Roomtool({"convert", cave, json, commented, broken, wide});
  EXPECT_EQ(r.status, 1);
  const std::string converted = dir.Read("cave.room");
  // The "left alone" notes go to standard output, not to the errors, with the converted line first
  // in argument order.
  EXPECT_EQ(r.out, "converted " + cave + " (" + std::to_string(converted.size()) + " bytes)\nkestu_roomtool: " + json +
                       ": not a version 1 text room, left alone\nkestu_roomtool: " + commented +
                       ": not a version 1 text room, left alone\n");
  EXPECT_EQ(r.err, "kestu_roomtool: " + broken + ":3: rope: too many segments\nkestu_roomtool: " + wide +
                       ": the converted room does not read back\n");
  // Files that fail to convert keep their original bytes.
  EXPECT_EQ(dir.Read("broken.room"), "kestu room 1\n\nrope 0 0 40\n");
  EXPECT_EQ(dir.Read("wide.room"), "kestu room 1\nlimits -1 5\n");

  // The converted room checks, and formatting it keeps every byte.
  EXPECT_EQ(converted, Canonical(converted));
  ToolOutput check = Roomtool({"check", cave});
  EXPECT_EQ(check.out, cave +
                           ": cave, 1 static, 1 dynamic, 1 door, 1 rope, 0 mechanisms, 0 zones, limits 16 "
                           "players 600 bodies\n");
  EXPECT_EQ(Roomtool({"format", cave}).status, 0);
  EXPECT_EQ(dir.Read("cave.room"), converted);
  EXPECT_NE(converted.find("\"notes\": \"dark\""), std::string::npos) << converted;
  EXPECT_NE(converted.find("\"note\": \"floor\""), std::string::npos) << converted;

  // A run that only skips files exits 0.
  ToolOutput alone = Roomtool({"convert", json});
  EXPECT_EQ(alone.status, 0);
}

// Each test has a fresh folder, and Check runs the world check on it.
class RoomtoolWorld : public ::testing::Test {
 protected:
  TempDir dir;
  ToolOutput Check() { return Roomtool({"world", dir.path()}); }
};

TEST_F(RoomtoolWorld, FollowsEveryDoorAndTheWorldFile) {
  dir.Write("hall.room", Room("hall", Door(1, "cave", 2)));
  dir.Write("cave.room", Room("cave", Door(2, "hall", 1)));
  // Files that are not *.room, apart from world.json, are ignored.
  dir.Write("notes.txt", "not a room");
  // The start is cave at door 2. The editor map lists a room 'gone' that has no file.
  dir.Write(
      "world.json",
      "{\"kestu_world\": 1, \"name\": \"hub\", \"start\": {\"room\": \"cave\", \"door\": 2},"
      " \"editor\": {\"rooms\": [{\"name\": \"hall\", \"pos\": [0, 0]}, {\"name\": \"gone\", \"pos\": [1, 0]}]}}");
  ToolOutput r = Check();
  EXPECT_EQ(r.status, 0) << r.err;
  // Rooms are summarised in name order (cave before hall), then the world line, then the total.
  EXPECT_EQ(r.out, Summary(dir / "cave.room", "cave", 1) + Summary(dir / "hall.room", "hall", 1) + dir / "world.json" +
                       ": world hub, start cave at a door\n" + "2 rooms, every door connected\n");
  // The missing map room is reported but is harmless: the status stays 0.
  EXPECT_EQ(r.err,
            "kestu_roomtool: " + dir / "world.json" + ": the map lists a room 'gone' that does not exist (harmless)\n");

  // With no start given, the world line says the first room is used.
  dir.Write("world.json", "{\"kestu_world\": 1, \"name\": \"hub\"}");
  EXPECT_EQ(Check().out, Summary(dir / "cave.room", "cave", 1) + Summary(dir / "hall.room", "hall", 1) +
                             dir / "world.json" + ": world hub, start (the first room)\n" +
                             "2 rooms, every door connected\n");
}

TEST_F(RoomtoolWorld, NamesEveryDoorThatLeadsNowhere) {
  // The destination is the name inside a room, not its file name.
  dir.Write("hall.room", Room("hall", Door(1, "cave", 2) + ", " + Door(3, "yard", 1) + ", " + Door(4, "hall", 9)));
  // The file is cave.room, but the room inside is named cavern. Its door leads to hall door 1,
  // which exists.
  dir.Write("cave.room", Room("cavern", Door(2, "hall", 1)));
  dir.Write("yard.room", Room("yard"));
  // A broken room fails the run, and its error comes first.
  dir.Write("broken.room", "{");
  ToolOutput r = Check();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, Summary(dir / "cave.room", "cavern", 1) + Summary(dir / "hall.room", "hall", 3) +
                       Summary(dir / "yard.room", "yard", 0));
  const std::string tool = "kestu_roomtool: ";
  // Only the start of broken's error is pinned, not its wording.
  EXPECT_EQ(r.err.substr(0, (tool + dir / "broken.room").size()), tool + dir / "broken.room");
  EXPECT_NE(r.err.find(tool + dir.path() + "/cave.room: the room's name 'cavern' differs from its file name 'cave'\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(tool + dir.path() + "/hall.room: door 1 leads to unknown room cave\n" + tool + dir.path() +
                       "/hall.room: door 3 leads to yard door 1, which does not exist\n" + tool + dir.path() +
                       "/hall.room: door 4 leads to hall door 9, which does not exist\n"),
            std::string::npos)
      << r.err;
  // Cavern's own door is fine, so no door error names cave.room.
  EXPECT_EQ(r.err.find("cave.room: door"), std::string::npos);
}

// A name that matches no loaded room but the file of a room that failed to
// load points at that file's problem, not at a missing room.
TEST_F(RoomtoolWorld, NamesARoomThatDoesNotLoadAsSuch) {
  // "gravty" is an unknown key, so hall does not load.
  dir.Write("hall.room", "{\"kestu_room\": 2, \"name\": \"hall\", \"gravty\": -10}\n");
  // Doors to a room that fails to load are reported as such, whatever door id they name. Yard has
  // no file at all.
  dir.Write("pool.room", Room("pool", Door(1, "hall", 1) + ", " + Door(2, "hall", 3) + ", " + Door(3, "yard", 1)));
  dir.Write(
      "world.json",
      "{\"kestu_world\": 1, \"name\": \"w\", \"start\": {\"room\": \"hall\"},"
      " \"editor\": {\"rooms\": [{\"name\": \"hall\", \"pos\": [0, 0]}, {\"name\": \"gone\", \"pos\": [1, 0]}]}}");
  ToolOutput r = Check();
  EXPECT_EQ(r.status, 1);
  const std::string world = dir / "world.json";
  const std::string tool = "kestu_roomtool: ";
  // Every problem from world.json follows the room errors, in the order start, then map.
  EXPECT_EQ(r.err, tool + dir / "hall.room" + ":1: unknown key\n" +                                  //
                       tool + dir / "pool.room" + ": door 1 leads to hall, which does not load\n" +  //
                       tool + dir / "pool.room" + ": door 2 leads to hall, which does not load\n" +  //
                       tool + dir / "pool.room" + ": door 3 leads to unknown room yard\n" +          //
                       tool + world + ": the start room 'hall' does not load\n" +                    //
                       tool + world + ": the map lists a room 'hall' that does not load\n" +         //
                       tool + world + ": the map lists a room 'gone' that does not exist (harmless)\n");
  // The world line is still printed, naming the start room as given.
  EXPECT_EQ(r.out, Summary(dir / "pool.room", "pool", 3) + world + ": world w, start hall\n");
}

TEST_F(RoomtoolWorld, ChecksTheStartAndStopsAtAnUnreadableWorldFile) {
  // A self-connected room, so only world.json can fail.
  dir.Write("hall.room", Room("hall", Door(1, "hall", 1)));
  struct Case {
    std::string world;
    int status;
    std::string err;
  };
  const std::string path = "kestu_roomtool: " + dir / "world.json";
  const Case cases[] = {
      {"{\"kestu_world\": 1, \"name\": \"w\", \"start\": {\"room\": \"lobby\"}}", 1,
       path + ": the start room 'lobby' does not exist\n"},
      {"{\"kestu_world\": 1, \"name\": \"w\", \"start\": {\"room\": \"hall\", \"door\": 5}}", 1,
       path + ": the start door 5 does not exist in hall\n"},
      {"{\"kestu_world\": 1,\n\"name\": 3}", 1, path + ":2: name\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.world);
    dir.Write("world.json", c.world);
    ToolOutput r = Check();
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    // No case reaches the final total line.
    EXPECT_EQ(r.out.find("every door connected"), std::string::npos);
  }
  // An unparsable world file ends the check before its world line.
  EXPECT_EQ(Check().out, Summary(dir / "hall.room", "hall", 1));
}

TEST_F(RoomtoolWorld, LoadsTheFirst64RoomsInNameOrder) {
  // The files are created from r69 down to r00, so creation order is the reverse of name order. Of
  // the 70 rooms, only r00 to r63 should load.
  for (int i = 0; i < 70; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "r%02d", 69 - i);
    dir.Write(std::string(name) + ".room", Room(name));
  }
  ToolOutput r = Check();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // r63 is the last summary, followed directly by the total.
  EXPECT_NE(r.out.find(Summary(dir / "r63.room", "r63", 0) + "64 rooms, every door connected\n"), std::string::npos);
  // The six rooms past the limit are neither summarised nor reported as errors.
  EXPECT_EQ(r.out.find("r64"), std::string::npos);
}

// A world folder is outside data: a pipe named like a room or the world file
// is refused without being waited on, and the check goes on and fails.
TEST_F(RoomtoolWorld, RefusesPipesAndDevicesInTheFolder) {
  dir.Write("hall.room", Room("hall"));
  // Opening a FIFO for reading waits until a writer appears, so waiting on it here would hang the
  // check.
  ASSERT_EQ(mkfifo((dir / "pipe.room").c_str(), 0600), 0);
  // A link to /dev/zero, a device whose reads never end.
  ASSERT_EQ(symlink("/dev/zero", (dir / "zero.room").c_str()), 0);
  ToolOutput r = Check();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, Summary(dir / "hall.room", "hall", 0));
  EXPECT_EQ(r.err, "kestu_roomtool: cannot read " + dir / "pipe.room" +
                       ": not a regular file\nkestu_roomtool: cannot read " + dir / "zero.room" +
                       ": not a regular file\n");

  // The bad entries are removed so that only the world file is a pipe.
  std::remove((dir / "pipe.room").c_str());
  std::remove((dir / "zero.room").c_str());
  ASSERT_EQ(mkfifo((dir / "world.json").c_str(), 0600), 0);
  r = Check();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kestu_roomtool: cannot read " + dir / "world.json" + ": not a regular file\n");
}

// A pipe the user names is read as a file: "check <(generate)" works.
TEST(RoomtoolCheck, ReadsAPipeTheUserNames) {
  TempDir dir;
  const std::string pipe = dir / "pipe.room";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // Opening the FIFO for writing waits for the tool to open it for reading, so the writer runs on
  // its own thread.
  std::thread writer([&pipe] { WriteFile(pipe, Room("piped")); });
  ToolOutput r = Roomtool({"check", pipe});
  // The join comes after the run, once the tool has opened and read the pipe.
  writer.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Summary(pipe, "piped", 0));
}

// Each room's line is out before the next file is read, also into a pipe
// (fully buffered), so a pipe that holds the check shows every room before it.
TEST(RoomtoolCheck, ShowsEachRoomBeforeAPipeHoldsTheCheck) {
  TempDir dir;
  const std::string hall = dir.Write("hall.room", Room("hall"));
  const std::string pipe = dir / "pipe.room";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // The tool writes into a real pipe through a FILE, which is fully buffered.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  FILE* out = fdopen(fds[1], "w");
  // The errors go to a temporary file that is never read.
  FILE* err = tmpfile();
  int status = -1;
  // The run blocks when it opens pipe.room until the test writes it. Closing out afterwards gives
  // the reader its end of file.
  std::thread check([&] {
    const char* argv[] = {"kestu_roomtool", "check", hall.c_str(), pipe.c_str()};
    status = kestu_roomtool_run(4, argv, out, err);
    fclose(out);
  });
  // Read until the first line is whole; a line held back never comes.
  std::string seen;
  pollfd ready{fds[0], POLLIN, 0};
  while (seen.find('\n') == std::string::npos && poll(&ready, 1, 10000) == 1) {
    char bytes[512];
    const ssize_t n = read(fds[0], bytes, sizeof bytes);
    if (n <= 0) break;
    seen.append(bytes, size_t(n));
  }
  // Hall's line must have arrived while the tool is still waiting on the second file.
  EXPECT_EQ(seen, Summary(hall, "hall", 0));
  // Writing the room releases the tool, which then finishes.
  WriteFile(pipe, Room("piped"));
  check.join();
  char bytes[512];
  // Reads the rest up to end of file, after the thread has closed the write end.
  for (ssize_t n; (n = read(fds[0], bytes, sizeof bytes)) > 0;) seen.append(bytes, size_t(n));
  close(fds[0]);
  fclose(err);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(seen, Summary(hall, "hall", 0) + Summary(pipe, "piped", 0));
}

TEST_F(RoomtoolWorld, FailsWithoutRoomsOrFolder) {
  // Neither "x.room.txt" nor a file named just ".room" counts as a room file.
  dir.Write("x.room.txt", "");
  dir.Write(".room", Room("dot"));
  ToolOutput none = Check();
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "kestu_roomtool: " + dir.path() + ": no *.room files\n");
  // Room files that all fail have said why; the folder is not called empty.
  dir.Write("broken.room", "");
  ToolOutput broken = Check();
  EXPECT_EQ(broken.status, 1);
  EXPECT_EQ(broken.err, "kestu_roomtool: " + dir / "broken.room" + ": empty\nkestu_roomtool: " + dir.path() +
                            ": none of its *.room files loads\n");
  // A folder that does not exist is a read error naming the path.
  ToolOutput missing = Roomtool({"world", dir / "nowhere"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "kestu_roomtool: cannot read " + dir / "nowhere" + ": No such file or directory\n");
}

}  // namespace
