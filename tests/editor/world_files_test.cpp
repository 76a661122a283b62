// Tests of the world files: which files are rooms, the current room, oversized files and saving.
#include "editor/app/composition.h"
#include "editor/app/open_world.h"
#include "editor/files/world_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "editor/files/autosave.h"
#include "editor/app/room_management.h"
#include "editor/app/save_commands.h"
#include "world_fixture.h"
#include "game/kestu_game.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

using edtest::TempFolder;

std::string roomText(const char* name) { return edtest::canonicalText(*edtest::plainRoom(name)); }

std::vector<std::string> roomNames(const Editor& ed) {
  std::vector<std::string> names;
  for (const EdRoom& r : ed.world.rooms) names.push_back(r.name);
  return names;
}

TEST(WorldFiles, OnlyDotRoomFilesAreRoomsInNameOrder) {
  TempFolder dir;
  edtest::writeFile(dir / "a.room", roomText("a"));
  edtest::writeFile(dir / "b.room~", roomText("b"));
  edtest::writeFile(dir / "c.room.tmp", roomText("c"));
  fs::create_directory(dir / ".autosave");
  edtest::writeFile(dir / ".autosave/x.room", roomText("x"));
  auto ed = std::make_unique<Editor>();
  ASSERT_TRUE(edLoadWorld(*ed, dir.path.string()));
  EXPECT_EQ(roomNames(*ed), std::vector<std::string>{"a"});
  EXPECT_EQ(ed->world.current, 0);
  EXPECT_TRUE(ed->world.rooms[0].loaded);
  EXPECT_FALSE(edDoc(ed->world)->dirty);
  EXPECT_EQ(ed->world.message, "");
  EXPECT_FALSE(ed->world.worldFileRead);
  // Without a world file the world is named after its folder.
  EXPECT_EQ(std::string(ed->world.desc.name), dir.path.filename().string().substr(0, 15));

  edtest::writeFile(dir / "B.room", roomText("B"));
  edtest::writeFile(dir / "b.room", roomText("b"));
  fs::create_directory(dir / "d.room");
  ASSERT_TRUE(edLoadWorld(*ed, dir.path.string()));
  EXPECT_EQ(roomNames(*ed), (std::vector<std::string>{"B", "a", "b", "d"}));  // byte order
  EXPECT_FALSE(ed->world.rooms[3].loaded);
  EXPECT_EQ(ed->world.rooms[3].error, (dir / "d.room") + ": not a regular file");
}

TEST(WorldFiles, TheStartRoomOrTheFirstLoadedBecomesCurrent) {
  TempFolder dir;
  edtest::writeFile(dir / "a.room", "{\n  \"kestu_room\": 2,\n  \"gravity\": x\n}\n");
  edtest::writeFile(dir / "b.room", roomText("b"));
  edtest::writeFile(dir / "c.room", roomText("c"));
  edtest::writeFile(dir / "world.json",
                    "{\"kestu_world\": 1, \"start\": {\"room\": \"c\"}, \"editor\": {\"rooms\": [\n"
                    "{\"name\": \"a\", \"pos\": [1, 2]}]}}");
  auto ed = std::make_unique<Editor>();
  ed->canvas.selection.push_back(kSpawnRef);
  ed->problems.room = 0;
  ASSERT_TRUE(edLoadWorld(*ed, dir.path.string()));
  EXPECT_EQ(ed->world.current, 2);
  EXPECT_TRUE(ed->canvas.selection.empty());
  EXPECT_EQ(ed->problems.room, -1);
  EXPECT_TRUE(ed->world.worldFileRead);
  EXPECT_EQ(ed->world.fileLayoutCount, 1u);
  EXPECT_EQ(ed->world.rooms[0].error, (dir / "a.room") + ":3: not valid JSON");

  edtest::writeFile(dir / "world.json", "{\"kestu_world\": 1, \"start\": {\"room\": \"a\"}}");
  ASSERT_TRUE(edLoadWorld(*ed, dir.path.string()));
  EXPECT_EQ(ed->world.current, 1);  // a did not load: the first room that did

  edtest::writeFile(dir / "world.json", "{\"kestu_world\": 1,\n \"name\": 7}");
  ASSERT_TRUE(edLoadWorld(*ed, dir.path.string()));
  EXPECT_EQ(ed->world.message, (dir / "world.json") + ":2: name");
  EXPECT_STREQ(ed->world.desc.name, "world");
  EXPECT_FALSE(ed->world.worldFileRead);
  EXPECT_EQ(ed->world.current, 1);
}

TEST(WorldFiles, EmptyFoldersAndNonFolders) {
  TempFolder dir;
  auto ed = std::make_unique<Editor>();
  ASSERT_TRUE(edLoadWorld(*ed, dir.path.string() + "/"));
  EXPECT_EQ(ed->world.message, "no .room files in " + dir.path.string() + "/");
  EXPECT_EQ(ed->world.current, -1);
  EXPECT_STREQ(ed->world.desc.name, "");  // a trailing separator leaves no last component

  // A path that is not a directory leaves the open world as it was; an
  // editor with none open yet gets the empty world with the system's reason.
  edtest::writeFile(dir / "file", "x");
  std::string error;
  EXPECT_FALSE(edLoadWorld(*ed, dir / "file", error));
  EXPECT_EQ(error, "cannot read " + (dir / "file") + ": Not a directory");
  EXPECT_EQ(ed->world.dir, dir.path.string() + "/");
  EXPECT_EQ(ed->world.message, "no .room files in " + dir.path.string() + "/");
  auto fresh = std::make_unique<Editor>();
  EXPECT_FALSE(edLoadWorld(*fresh, dir / "missing"));
  EXPECT_EQ(fresh->world.message, "cannot read " + (dir / "missing") + ": No such file or directory");
  EXPECT_TRUE(fresh->world.rooms.empty());
  EXPECT_EQ(fresh->world.worldPath, "");
}

TEST(WorldFiles, AnOversizedFileIsNotRead) {
  TempFolder dir;
  edtest::writeFile(dir / "big.room", std::string(kMaxReadBytes + 1, ' '));
  EdRoom r;
  r.path = dir / "big.room";
  EXPECT_FALSE(edLoadRoom(r));
  EXPECT_EQ(r.error, "cannot read " + r.path + ": larger than its limit");
}

// A world folder is outside data: a pipe named like a room or the world file
// would hang a reader that waits for its writer. Each is refused, the rest opens.
TEST(WorldFiles, PipesAndDevicesInTheFolderAreRefusedWithoutWaiting) {
  TempFolder dir;
  edtest::writeFile(dir / "a.room", roomText("a"));
  ASSERT_EQ(mkfifo((dir / "b.room").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "c.room");
  ASSERT_EQ(mkfifo((dir / "world.json").c_str(), 0600), 0);
  auto ed = std::make_unique<Editor>();
  ASSERT_TRUE(edLoadWorld(*ed, dir.str()));
  ASSERT_EQ(roomNames(*ed), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(ed->world.current, 0);
  EXPECT_EQ(ed->world.rooms[1].error, (dir / "b.room") + ": not a regular file");
  EXPECT_EQ(ed->world.rooms[2].error, (dir / "c.room") + ": not a regular file");
  EXPECT_EQ(ed->world.message, (dir / "world.json") + ": not a regular file");
  EXPECT_FALSE(ed->world.worldFileRead);
}

// A loaded room of the world in dir, edited so that it needs saving.
EdRoom editedRoom(const TempFolder& dir, const char* name) {
  EdRoom r;
  r.name = name;
  r.path = dir / (std::string(name) + ".room");
  auto room = std::make_unique<kestu_roomdesc>();
  edEmptyRoom(*room, name);
  r.doc.reset(*room);
  r.loaded = true;
  r.doc.beginEdit();
  r.doc.room.gravity = -4.0f;
  r.doc.changed();
  return r;
}

TEST(WorldFiles, SavingKeepsOneBackupOfThePreviousText) {
  TempFolder dir;
  EdRoom r = editedRoom(dir, "hall");
  std::string error;
  ASSERT_TRUE(edSaveRoom(r, error)) << error;
  EXPECT_FALSE(r.doc.dirty);
  EXPECT_FALSE(fs::exists(r.path + "~"));
  EXPECT_FALSE(edtest::leftTemporaries(dir.path));
  const std::string first = edtest::readWhole(r.path);

  r.doc.beginEdit();
  r.doc.room.gravity = -5.0f;
  r.doc.changed();
  ASSERT_TRUE(edSaveRoom(r, error)) << error;
  EXPECT_EQ(edtest::readWhole(r.path + "~"), first);
  EdRoom back;
  back.path = r.path;
  ASSERT_TRUE(edLoadRoom(back)) << back.error;
  EXPECT_EQ(back.doc.room.gravity, -5.0f);
  EXPECT_TRUE(sameRoomBytes(back.doc.room, r.doc.room));
}

// A room file that is a link is the user's own way to keep a room elsewhere:
// the save goes into the file it leads to, with the backup beside that file.
// A link or pipe planted at the backup's name is replaced, never written through.
TEST(WorldFiles, SavingFollowsTheRoomsOwnLinkButNoPlantedOne) {
  enum Planted { kRoomIsALink, kBackupIsALink, kBackupIsAPipe };
  for (Planted planted : {kRoomIsALink, kBackupIsALink, kBackupIsAPipe}) {
    SCOPED_TRACE(planted);
    TempFolder dir;
    fs::create_directory(dir / "elsewhere");
    const std::string victim = dir / "elsewhere/victim";
    edtest::writeFile(victim, "someone else's");
    EdRoom r = editedRoom(dir, "hall");
    const std::string file = planted == kRoomIsALink ? dir / "elsewhere/hall.room" : r.path;
    edtest::writeFile(file, "old text");
    if (planted == kRoomIsALink) fs::create_symlink("elsewhere/hall.room", r.path);
    if (planted == kBackupIsALink) fs::create_symlink(victim, r.path + "~");
    if (planted == kBackupIsAPipe) {
      ASSERT_EQ(mkfifo((r.path + "~").c_str(), 0600), 0);
    }

    std::string error;
    ASSERT_TRUE(edSaveRoom(r, error)) << error;
    EXPECT_EQ(edtest::readWhole(file), edtest::canonicalText(r.doc.room));
    EXPECT_EQ(fs::is_symlink(r.path), planted == kRoomIsALink);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file + "~")));
    EXPECT_EQ(edtest::readWhole(file + "~"), "old text");
    EXPECT_EQ(edtest::readWhole(victim), "someone else's");
  }
}

// What a failed save must leave: the old file's bytes, no backup change, a dirty room.
void expectFailedSave(EdRoom& r, const std::string& message, const std::string& before) {
  std::string error;
  EXPECT_FALSE(edSaveRoom(r, error));
  EXPECT_EQ(error.substr(0, message.size()), message);
  EXPECT_TRUE(r.doc.dirty);
  if (fs::is_regular_file(r.path)) {
    EXPECT_EQ(edtest::readWhole(r.path), before);
  }
}

TEST(WorldFiles, FailedSavesLeaveTheOldFileAndADirtyRoom) {
  TempFolder dir;
  EdRoom r = editedRoom(dir, "hall");
  edtest::writeFile(r.path, "old text");

  // An oversized room: every static and dynamic object with long values.
  EdRoom big = editedRoom(dir, "hall");
  kestu_roomdesc& room = big.doc.room;
  for (int i = 0; room.static_count < KESTU_MAX_STATICS; ++i) {
    Ref s = edtest::place(room, "wall", -123.456789f + i, 98.7654321f, 1.2345679f, 3.4567891f);
    kestu_text_set(room.statics[s.index].note, KESTU_NOTE_SIZE, std::string(95, 'n').c_str());
  }
  for (int i = 0; i < KESTU_MAX_DYNAMICS; ++i) {
    Ref d = edtest::place(room, "balloon", -123.456789f + i, 98.7654321f, 1.2345679f, 3.4567891f);
    room.dynamics[d.index].angle = room.dynamics[d.index].friction = room.dynamics[d.index].restitution = 0.12345679f;
  }
  big.doc.changed();
  expectFailedSave(big, "the room does not fit the writer's buffer", "old text");
  EXPECT_FALSE(fs::exists(big.path + "~"));

  // The temporary file cannot be created.
  edtest::PredictableTemporaries names;
  fs::create_directory(names.of(r.path));
  expectFailedSave(r, "cannot write " + names.of(r.path) + ": File exists", "old text");
  fs::remove(names.of(r.path));

  // The disk is full.
  plat_file_set_write_limit(0);
  expectFailedSave(r, "cannot write " + names.of(r.path) + ": No space left on device", "old text");
  plat_file_set_write_limit(SIZE_MAX);
  EXPECT_FALSE(edtest::leftTemporaries(dir.path));

  // The room file has become a folder with something in it.
  fs::remove(r.path);
  fs::create_directory(r.path);
  edtest::writeFile(r.path + "/keep", "x");
  expectFailedSave(r, "cannot replace " + r.path + ": ", "");
  EXPECT_TRUE(fs::is_directory(r.path));
}

// Every entry under root but the world folder: its kind, and a checksum of a
// file's bytes or what a link says, so that any write, new file or removal
// outside the world shows.
std::map<std::string, std::string> outsideTheWorld(const fs::path& root, const fs::path& world) {
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path() == world) {
      it.disable_recursion_pending();
      continue;
    }
    const fs::file_status st = it->symlink_status();
    std::string what = "other";
    if (fs::is_symlink(st)) {
      what = "link to " + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(st)) {
      what = "folder";
    } else if (fs::is_regular_file(st)) {
      uint64_t sum = 14695981039346656037ull;  // FNV-1a
      for (unsigned char byte : edtest::readWhole(it->path().string())) sum = (sum ^ byte) * 1099511628211ull;
      what = "file " + std::to_string(sum);
    }
    entries[fs::relative(it->path(), root).string()] = what;
  }
  return entries;
}

// A world's room files and world.json may be links (a world shared through
// git or an archive keeps them): each save command writes through a link only
// into a file of the world, and refuses one that leads elsewhere, dangling or
// not, writing nothing at all.
TEST(WorldFiles, SavesWriteThroughLinksOnlyIntoTheWorld) {
  enum Command { kSaveWorld, kSaveAll, kSaveRoom, kRecoverThenSave, kRename };
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> links;  // in the world: name, what it leads to
    Command command;
    const char* refused;  // the file named in the refusal, or null when the save goes through
    const char* target;   // below the test's folder: where the refused link leads
  } cases[] = {
      {"world.json to a file outside",
       {{"world.json", "../outside/notes.txt"}},
       kSaveWorld,
       "world.json",
       "outside/notes.txt"},
      {"world.json to a file outside, by Save all",
       {{"world.json", "../outside/notes.txt"}},
       kSaveAll,
       "world.json",
       "outside/notes.txt"},
      {"world.json dangling outside",
       {{"world.json", "../outside/new.json"}},
       kSaveWorld,
       "world.json",
       "outside/new.json"},
      {"world.json to a folder outside", {{"world.json", "../outside"}}, kSaveWorld, "world.json", "outside"},
      {"world.json through a folder link",
       {{"out", "../outside"}, {"world.json", "out/notes.txt"}},
       kSaveWorld,
       "world.json",
       "outside/notes.txt"},
      {"world.json to a file inside", {{"world.json", "sub/world.json"}}, kSaveWorld, nullptr, nullptr},
      {"a room to a room outside", {{"a.room", "../outside/a.room"}}, kSaveRoom, "a.room", "outside/a.room"},
      {"a room to a room outside, by Save all",
       {{"a.room", "../outside/a.room"}},
       kSaveAll,
       "a.room",
       "outside/a.room"},
      {"a room to a file that is no room, recovered",
       {{"b.room", "../outside/notes.txt"}},
       kRecoverThenSave,
       "b.room",
       "outside/notes.txt"},
      {"a room dangling outside, recovered",
       {{"b.room", "../outside/b.room"}},
       kRecoverThenSave,
       "b.room",
       "outside/b.room"},
      {"a room to a room inside", {{"a.room", "sub/a.room"}}, kSaveRoom, nullptr, nullptr},
      {"a room dangling inside, recovered", {{"b.room", "sub/b.room"}}, kRecoverThenSave, nullptr, nullptr},
      {"the rename's world.json outside",
       {{"world.json", "../outside/world.json"}},
       kRename,
       "world.json",
       "outside/world.json"},
      {"the rename's door room outside", {{"c.room", "../outside/c.room"}}, kRename, "c.room", "outside/c.room"},
      // The world's name is a prefix of its sibling's, not a folder of it.
      {"a room into a sibling named like the world",
       {{"a.room", "../world2/a.room"}},
       kSaveRoom,
       "a.room",
       "world2/a.room"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder root;
    const std::string world = root / "world", outside = root / "outside";
    fs::create_directories(world + "/sub");
    fs::create_directories(world + "/.autosave");
    fs::create_directory(outside);
    fs::create_directory(root / "world2");
    edtest::writeFile(root / "world2/a.room", roomText("a"));
    auto doorToA = edtest::plainRoom("c");
    edtest::addDoor(*doorToA, 1, "a", 1);
    const std::string worldText = "{\"kestu_world\": 1, \"start\": {\"room\": \"a\"}}";
    edtest::writeFile(outside + "/notes.txt", "my notes");
    edtest::writeFile(outside + "/a.room", roomText("a"));
    edtest::writeFile(outside + "/c.room", edtest::canonicalText(*doorToA));
    edtest::writeFile(outside + "/world.json", worldText);
    edtest::writeFile(world + "/sub/world.json", worldText);
    edtest::writeFile(world + "/sub/a.room", roomText("a"));
    edtest::writeFile(world + "/.autosave/b.room", roomText("b"));
    for (const char* name : {"a", "b"}) edtest::writeFile(world + "/" + name + ".room", roomText(name));
    for (const auto& [name, to] : c.links) {
      fs::remove(world + "/" + name);
      fs::create_symlink(to, world + "/" + name);
    }
    const auto before = outsideTheWorld(root.path, world);

    auto ed = std::make_unique<Editor>();
    ASSERT_TRUE(edLoadWorld(*ed, world));
    auto edit = [&](const char* name) {
      Document& doc = ed->world.rooms[edRoomIndexByName(ed->world, name)].doc;
      doc.beginEdit();
      doc.room.gravity = -3.0f;
      doc.changed();
    };
    std::string status, saved;
    switch (c.command) {
      case kSaveWorld:
        saveWorld(*ed);
        saved = world + "/sub/world.json";
        break;
      case kSaveAll:
        edit("a");
        ed->world.dirty = true;
        saveAll(*ed);
        break;
      case kSaveRoom:
        edit("a");
        saveCurrent(*ed);
        saved = world + "/sub/a.room";
        break;
      case kRecoverThenSave: {
        std::string error;
        ASSERT_TRUE(edRecoverAutosave(*ed, EdAutosave{"b", world + "/.autosave/b.room", true}, error)) << error;
        edit("b");
        saveCurrent(*ed);
        saved = world + "/sub/b.room";
        break;
      }
      case kRename: {
        std::string error;
        ed->status =
            edRenameRoom(*ed, edRoomIndexByName(ed->world, "a"), "z", error) ? "renamed" : "SAVE FAILED: " + error;
        break;
      }
    }

    const std::string real = fs::canonical(root.path).string();
    if (c.refused) {
      EXPECT_EQ(ed->status, "SAVE FAILED: " + std::string(c.refused) + " leads outside the world (" + real + "/" +
                                c.target + "): not saved");
    } else {
      EXPECT_EQ(ed->status.rfind("saved ", 0), 0u) << ed->status;
      const std::string written = edtest::readWhole(saved);
      if (c.command == kSaveWorld) {
        EXPECT_NE(written.find("\"editor\""), std::string::npos) << "the world's map, written: " << written;
      } else {
        EXPECT_EQ(written, edtest::canonicalText(edDoc(ed->world)->room));
      }
      EXPECT_TRUE(fs::is_symlink(world + "/" + c.links[0].first)) << "the link stays";
    }
    if (c.command == kRename) {
      EXPECT_TRUE(fs::exists(world + "/a.room")) << "the rename is undone";
      EXPECT_FALSE(fs::exists(world + "/z.room"));
    }
    EXPECT_EQ(outsideTheWorld(root.path, world), before);
  }
}

// A world.json that did not load holds bytes the editor never showed: the
// first save keeps them as world.json~ and says so in the world's message, and
// a copy that cannot be made stops the save. Here it is someone's notes,
// shared into the world by a hard link: they keep their bytes either way.
TEST(WorldFiles, AWorldFileThatDidNotLoadIsKeptBeforeItIsReplaced) {
  TempFolder root;
  const std::string world = root / "world", notes = root / "notes.txt", path = world + "/world.json";
  fs::create_directory(world);
  edtest::writeFile(world + "/a.room", roomText("a"));
  const std::string text(100000, 'n');  // longer than one step of the copy
  edtest::writeFile(notes, text);
  fs::create_hard_link(notes, path);
  auto ed = std::make_unique<Editor>();
  ASSERT_TRUE(edLoadWorld(*ed, world));
  EXPECT_EQ(ed->world.message.rfind(path + ":1: ", 0), 0u) << ed->world.message;

  plat_file_set_write_limit(1000);  // the world's text fits, the copy does not
  saveWorld(*ed);
  plat_file_set_write_limit(SIZE_MAX);
  EXPECT_EQ(ed->status, "SAVE FAILED: cannot copy " + path + " to " + path + "~: No space left on device");
  EXPECT_EQ(edtest::readWhole(path), text);
  EXPECT_FALSE(fs::exists(path + "~"));
  EXPECT_FALSE(edtest::leftTemporaries(world));

  saveWorld(*ed);
  EXPECT_EQ(ed->status, "saved " + path);
  EXPECT_EQ(ed->world.message, "the world file that did not load is kept as " + path + "~");
  EXPECT_EQ(edtest::readWhole(path + "~"), text);
  EXPECT_EQ(edtest::readWhole(notes), text);
  EXPECT_NE(edtest::readWhole(path), text);

  // The file is the world's own now: later saves keep no copy of it.
  kestu_text_set(ed->world.desc.notes, sizeof ed->world.desc.notes, "changed");
  saveWorld(*ed);
  EXPECT_EQ(ed->status, "saved " + path);
  EXPECT_EQ(edtest::readWhole(path + "~"), text);
}

TEST(WorldFiles, SavingTheWorldCompletesTheMap) {
  TempFolder dir;
  edtest::writeFile(dir / "a.room", roomText("a"));
  edtest::writeFile(dir / "b.room", roomText("b"));
  auto ed = std::make_unique<Editor>();
  ASSERT_TRUE(edLoadWorld(*ed, dir.path.string()));
  ed->world.dirty = true;
  std::string error;
  ASSERT_TRUE(edSaveWorld(*ed, error)) << error;
  EXPECT_TRUE(ed->world.worldFileRead);
  EXPECT_FALSE(ed->world.dirty);

  auto back = std::make_unique<kestu_worlddesc>();
  std::string text = edtest::readWhole(dir / "world.json");
  ASSERT_NE(kestu_worlddesc_parse(back.get(), text.data(), text.size(), nullptr, nullptr, 0), 0u);
  ASSERT_EQ(back->layout_count, 2);
  EXPECT_STREQ(back->layout[1].name, "b");
  EXPECT_EQ(back->layout[1].x, 220.0f);

  edtest::PredictableTemporaries names;
  fs::create_directory(names.of(dir / "world.json"));
  ed->world.dirty = true;
  EXPECT_FALSE(edSaveWorld(*ed, error));
  EXPECT_EQ(error, "cannot write " + names.of(dir / "world.json") + ": File exists");
  EXPECT_TRUE(ed->world.dirty);
}

TEST(WorldFiles, EmptyRoomAndNameRule) {
  auto room = std::make_unique<kestu_roomdesc>();
  edEmptyRoom(*room, "cellar");
  EXPECT_STREQ(room->name, "cellar");
  EXPECT_EQ(room->players, 8);
  EXPECT_EQ(room->bodies, 400);
  ASSERT_EQ(room->static_count, 3);
  EXPECT_STREQ(room->statics[2].note, "right wall");
  EXPECT_EQ(room->statics[1].pos.x, -30.0f);
  EXPECT_EQ(room->statics[0].half.x, 30.0f);
  // It reads back as it was written.
  auto back = std::make_unique<kestu_roomdesc>();
  std::string text = roomText("cellar");
  ASSERT_EQ(kestu_roomdesc_read(back.get(), text.data(), text.size()), text.size());
  EXPECT_TRUE(sameRoomBytes(*room, *back));

  for (const char* good : {"a", "hall-2", "x_y", "abcdefghijklmno"}) EXPECT_TRUE(edRoomNameValid(good)) << good;
  for (const char* bad : {"", "Hall", "a b", "abcdefghijklmnop", "a.b", "caf\xc3\xa9"}) {
    EXPECT_FALSE(edRoomNameValid(bad)) << bad;
  }
}

}  // namespace
