// Room management in fresh folders: new rooms from an unsaved template,
// renames followed into doors, and play following its room through every
// change of the room list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "shell/clock.h"
#include "editor/app/room_management.h"
#include "editor/app/composition.h"
#include "editor/app/open_world.h"
#include "editor/play/play_mode.h"
#include "editor_test_support.h"
#include "world_fixture.h"

namespace fs = std::filesystem;

namespace {

using edtest::addDoor;
using edtest::canonicalText;
using edtest::place;
using edtest::plainRoom;
using edtest::TempFolder;

// Rooms a, b and c on disk, opened.
using World = edtest::OpenWorld;

// Names are checked first: "Hall" has an upper-case letter and b already exists. Room b is then
// given a crate, a door and notes, and is made the template without being saved. The new room
// copies the crate but not the door or notes, takes its own name, is written to disk and becomes
// current.
TEST(RoomManagement, NewRoomsCopyTheUnsavedTemplateWithoutDoorsAndNotes) {
  World w;
  std::string error;
  EXPECT_FALSE(edNewRoom(w.ed, "Hall", error));
  EXPECT_EQ(error, "a room name is 1 to 15 characters: a-z, 0-9, - and _");
  EXPECT_FALSE(edNewRoom(w.ed, "b", error));
  EXPECT_EQ(error, "a room called b exists");

  kestu_roomdesc& lobby = w.doc("b").room;
  place(lobby, "crate", 2.0f, 2.0f);
  place(lobby, "door", 4.0f, 2.0f);
  kestu_text_set(lobby.notes, KESTU_NOTES_SIZE, "the lobby");
  // The template is b as it is in memory, unsaved edits included.
  kestu_text_set(w.ed.world.desc.template_room, KESTU_ROOM_NAME_SIZE, "b");
  ASSERT_TRUE(edNewRoom(w.ed, "ab", error)) << error;
  // The list is in name order, so a, ab, b, c puts ab at index 1.
  EXPECT_EQ(w.ed.world.current, 1);
  const kestu_roomdesc& made = w.doc("ab").room;
  EXPECT_EQ(made.dynamic_count, 1);
  EXPECT_EQ(made.door_count, 0);
  EXPECT_STREQ(made.notes, "");
  EXPECT_STREQ(made.name, "ab");
  EXPECT_TRUE(fs::exists(w.dir / "ab.room"));
  EXPECT_TRUE(w.ed.world.dirty);
}

// A stray z.room outside the world still blocks the name, and a room cannot take its own name. A
// dangling link counts as taken: the file system refuses the rename and the link survives. The
// rename to d then moves the file, rewrites c's door and the start room, and resorts the list.
TEST(RoomManagement, ARenameFollowsIntoDoorsAndTheWorld) {
  World w;
  Ref d = place(w.doc("c").room, "door", 4.0f, 2.0f);
  kestu_text_set(w.doc("c").room.doors[d.index].to, KESTU_ROOM_NAME_SIZE, "a");
  // After this, the door rewrite during the rename shows up as a single undo step in c.
  w.doc("c").markSaved();
  kestu_text_set(w.ed.world.desc.start_room, KESTU_ROOM_NAME_SIZE, "a");
  std::ofstream(w.dir / "z.room") << "not a room of this world yet";
  std::string error;
  EXPECT_FALSE(edRenameRoom(w.ed, 0, "z", error));
  EXPECT_EQ(error, "a room called z exists");
  EXPECT_FALSE(edRenameRoom(w.ed, 0, "a", error));
  EXPECT_EQ(error, "a room called a exists");
  // A link that leads nowhere is no room, but it is not replaced either.
  fs::create_symlink("nowhere", w.dir / "q.room");
  EXPECT_FALSE(edRenameRoom(w.ed, 0, "q", error));
  EXPECT_EQ(error, "cannot rename " + (w.dir / "a.room") + ": File exists");
  EXPECT_TRUE(fs::is_symlink(w.dir / "q.room"));
  EXPECT_TRUE(fs::exists(w.dir / "a.room"));
  EXPECT_EQ(w.ed.world.rooms[0].name, "a");

  ASSERT_TRUE(edRenameRoom(w.ed, 0, "d", error)) << error;
  EXPECT_TRUE(fs::exists(w.dir / "d.room"));
  EXPECT_FALSE(fs::exists(w.dir / "a.room"));
  EXPECT_EQ(w.ed.world.rooms.back().name, "d");
  // The list becomes b, c, d, so d sorts last.
  EXPECT_EQ(w.ed.world.current, 2) << "the current room is followed to its new place";
  EXPECT_STREQ(w.doc("c").room.doors[0].to, "d");
  EXPECT_EQ(w.doc("c").undo.size(), 1u);
  EXPECT_STREQ(w.ed.world.desc.start_room, "d");
  EXPECT_STREQ(w.doc("d").room.name, "d");
  EXPECT_TRUE(w.ed.world.dirty) << "the start room was chosen in memory, no world file holds it yet";
}

// A rename is whole on disk at once: the room under its new name with its new
// inner name, the doors of other rooms and the world file; other unsaved
// edits stay unsaved, in memory.
TEST(RoomManagement, ARenameWritesTheRoomItsDoorsAndTheWorldFile) {
  // The doors and the start room are saved to disk before an unsaved crate is added to c. After
  // renaming a to x, the disk holds x.room, c's door pointing at x without the crate, and the
  // world file naming x. In memory, c stays dirty while x and the world are clean.
  World w;
  addDoor(w.doc("c").room, 1, "a", 1);
  addDoor(w.doc("b").room, 1, "c", 1);
  for (const char* name : {"b", "c"}) {
    std::string error;
    ASSERT_TRUE(edSaveRoom(w.ed.world.rooms[edRoomIndexByName(w.ed.world, name)], error)) << error;
  }
  kestu_text_set(w.ed.world.desc.start_room, KESTU_ROOM_NAME_SIZE, "a");
  std::string error;
  ASSERT_TRUE(edSaveWorld(w.ed, error)) << error;
  place(w.doc("c").room, "crate", 2.0f, 2.0f);  // an unsaved edit
  w.doc("c").changed();

  ASSERT_TRUE(edRenameRoom(w.ed, 0, "x", error)) << error;
  auto x = plainRoom("x");
  EXPECT_EQ(edtest::readWhole(w.dir / "x.room"), canonicalText(*x));
  EXPECT_FALSE(fs::exists(w.dir / "a.room"));
  auto c = plainRoom("c");
  addDoor(*c, 1, "x", 1);
  // Comparing against a plain c with only the door shows that the rename wrote c's saved state
  // plus the door, not its in-memory crate.
  EXPECT_EQ(edtest::readWhole(w.dir / "c.room"), canonicalText(*c)) << "the door, not the crate";
  EXPECT_EQ(w.doc("c").room.dynamic_count, 1);
  EXPECT_TRUE(w.doc("c").dirty) << "the crate is still unsaved";
  EXPECT_FALSE(w.doc("x").dirty);
  EXPECT_FALSE(w.ed.world.dirty);
  kestu_worlddesc onDisk;
  const std::string world = edtest::readWhole(w.dir / "world.json");
  // A nonzero result counts as a successful parse here.
  ASSERT_NE(kestu_worlddesc_parse(&onDisk, world.data(), world.size(), nullptr, nullptr, 0), 0u);
  EXPECT_STREQ(onDisk.start_room, "x");

  // A write that fails undoes the ones made: the file keeps its old name.
  edtest::PredictableTemporaries names;
  // The temporary names are predictable, so a directory at c.room's temporary path makes writing c
  // fail. Renaming x to y is then rolled back on disk and in memory.
  fs::create_directory(names.of(w.dir / "c.room"));
  const std::string xOnDisk = edtest::readWhole(w.dir / "x.room");
  EXPECT_FALSE(edRenameRoom(w.ed, edRoomIndexByName(w.ed.world, "x"), "y", error));
  EXPECT_EQ(error, "cannot write " + names.of(w.dir / "c.room") + ": File exists");
  EXPECT_EQ(edtest::readWhole(w.dir / "x.room"), xOnDisk);
  EXPECT_FALSE(fs::exists(w.dir / "y.room"));
  EXPECT_STREQ(w.doc("c").room.doors[0].to, "x");
  // The rooms are b, c and x, so x stays at index 2.
  EXPECT_EQ(w.ed.world.rooms[2].name, "x");
}

// The shell clock is driven from a local value and released with nullptr at the end. Play starts
// in b (index 1). Adding aa moves b to 2, renaming b to x moves it to 3, deleting a brings it to
// 2, and deleting x ends play with index -1.
TEST(RoomManagement, PlayFollowsItsRoomThroughListChanges) {
  uint64_t now = 1;
  kestu_sdl_clock_drive(&now);
  World w;
  std::string error;
  edPlayStart(w.ed, 1, 0.0f, 0.0f, true);
  ASSERT_TRUE(w.ed.play.room);
  ASSERT_TRUE(edNewRoom(w.ed, "aa", error)) << error;
  EXPECT_EQ(w.ed.play.index, 2);
  ASSERT_TRUE(edRenameRoom(w.ed, 2, "x", error)) << error;
  EXPECT_EQ(w.ed.play.name, "x");
  EXPECT_EQ(w.ed.play.index, 3);
  ASSERT_TRUE(edDeleteRoom(w.ed, 0, error)) << error;
  EXPECT_EQ(w.ed.play.index, 2);
  ASSERT_TRUE(edDeleteRoom(w.ed, 2, error)) << error;
  EXPECT_FALSE(w.ed.play.room) << "its room is gone";
  EXPECT_EQ(w.ed.play.index, -1);
  kestu_sdl_clock_drive(nullptr);
}

// TOP/w holds rooms x, z (z with doors 1 and 2 to x) and lobby, opened; TOP/templates is the library.
struct Library {
  // The temporary folder TOP holds the world in w, with templates as its sibling. Door 3 of z also
  // leads to lobby.
  TempFolder top;
  std::string dir = top / "w";
  std::unique_ptr<Editor> ed = std::make_unique<Editor>();
  Library() {
    fs::create_directory(dir);
    auto lobby = plainRoom("lobby"), x = plainRoom("x"), z = plainRoom("z");
    addDoor(*z, 1, "x", 1);
    addDoor(*z, 2, "x", 1, 5);
    addDoor(*z, 3, "lobby", 1, 10);
    // Each room is written as canonical text under its own name before the world is loaded from
    // the folder.
    for (auto* r : {lobby.get(), x.get(), z.get()}) edtest::writeFile(path(r->name), canonicalText(*r));
    EXPECT_TRUE(edLoadWorld(*ed, dir));
  }
  std::string path(const std::string& name) const { return (fs::path(dir) / (name + ".room")).string(); }
  std::vector<std::string> names() const {
    std::vector<std::string> n;
    for (const EdRoom& r : ed->world.rooms) n.push_back(r.name);
    return n;
  }
  // The index from edRoomIndexByName is used unchecked, so the name must exist.
  EdRoom& room(const std::string& name) { return ed->world.rooms[edRoomIndexByName(ed->world, name)]; }
};

// template_room names a file in TOP/templates, not a room of the world. A readable lib.room gives
// spawn x 6 with its door dropped. Trailing junk, a name with no such file, or an empty name each
// fall back to the empty room.
TEST(RoomManagement, TheTemplateComesFromTheLibraryOrIsTheEmptyRoom) {
  struct Case {
    const char* templateName;
    std::string libraryText;
    float spawnX;  // 6 from the library, 0 for the empty room
  };
  auto lib = plainRoom("lobby");
  lib->spawn.x = 6.0f;
  addDoor(*lib, 1, "x", 1);
  const Case cases[] = {
      {"lib", canonicalText(*lib), 6.0f},
      {"lib", canonicalText(*lib) + " }", 0.0f},  // does not read whole
      {"nothing", canonicalText(*lib), 0.0f},
      {"", canonicalText(*lib), 0.0f},
  };
  for (const Case& c : cases) {
    // Two cases share the name "lib", so the text size tells them apart in the trace.
    SCOPED_TRACE(std::string(c.templateName) + " " + std::to_string(c.libraryText.size()));
    Library w;
    fs::create_directory(w.top / "templates");
    edtest::writeFile(w.top / "templates/lib.room", c.libraryText);
    kestu_text_set(w.ed->world.desc.template_room, KESTU_ROOM_NAME_SIZE, c.templateName);
    std::string error;
    ASSERT_TRUE(edNewRoom(*w.ed, "new", error)) << error;
    const kestu_roomdesc& made = w.room("new").doc.room;
    EXPECT_EQ(made.spawn.x, c.spawnX);
    EXPECT_EQ(made.door_count, 0);
    if (c.spawnX == 0.0f) {
      auto empty = plainRoom("new");
      EXPECT_EQ(canonicalText(made), canonicalText(*empty));
    }
  }
}

// A directory at the new file's temporary path makes the first save fail; the room is then not
// added and the world stays clean.
TEST(RoomManagement, ANewRoomWhoseSaveFailsIsNotAdded) {
  Library w;
  edtest::PredictableTemporaries names;
  fs::create_directory(names.of(w.path("new")));
  std::string error;
  EXPECT_FALSE(edNewRoom(*w.ed, "new", error));
  EXPECT_EQ(error, "SAVE FAILED: cannot write " + names.of(w.path("new")) + ": File exists");
  EXPECT_EQ(w.names(), (std::vector<std::string>{"lobby", "x", "z"}));
  EXPECT_FALSE(w.ed->world.dirty);
}

// Deleting x, which is both the start and template room, clears both names and leaves layout
// entries for lobby and z only, once map positions have been read for all three rooms.
TEST(RoomManagement, ADeleteRemovesTheFileAndTheWorldsReferences) {
  Library w;
  kestu_worlddesc& d = w.ed->world.desc;
  kestu_text_set(d.start_room, KESTU_ROOM_NAME_SIZE, "x");
  kestu_text_set(d.template_room, KESTU_ROOM_NAME_SIZE, "x");
  for (int i = 0; i < 3; ++i) {
    float mx, my;
    edRoomMapPos(w.ed->world, i, mx, my);
  }
  // When x at index 1 is deleted, z shifts from 2 to 1 and stays current.
  w.ed->world.current = 2;  // z
  std::string error;
  ASSERT_TRUE(edDeleteRoom(*w.ed, 1, error)) << error;
  EXPECT_EQ(w.names(), (std::vector<std::string>{"lobby", "z"}));
  EXPECT_EQ(w.ed->world.current, 1);  // still z
  EXPECT_FALSE(fs::exists(w.path("x")));
  EXPECT_STREQ(d.start_room, "");
  EXPECT_STREQ(d.template_room, "");
  ASSERT_EQ(d.layout_count, 2);
  EXPECT_STREQ(d.layout[0].name, "lobby");
  EXPECT_STREQ(d.layout[1].name, "z");
  EXPECT_TRUE(w.ed->world.dirty);

  // The current room goes: the first loaded room becomes current. A missing file is no error.
  w.ed->world.rooms[0].loaded = false;
  // The file is already gone from disk, the only other room is unloaded, and a selection is set.
  // The delete still succeeds, no room is left to become current, and the selection is cleared.
  fs::remove(w.path("z"));
  w.ed->canvas.selection.push_back(Ref{kCollStatics, 0});
  ASSERT_TRUE(edDeleteRoom(*w.ed, 1, error));
  EXPECT_EQ(w.ed->world.current, -1);
  EXPECT_TRUE(w.ed->canvas.selection.empty());
}

TEST(RoomManagement, ListsTheLibraryAndTheWorldsBesideTheOpenOne) {
  Library w;
  // No templates folder yields an empty list.
  EXPECT_TRUE(edTemplates(w.ed->world).empty());
  fs::create_directories(w.top / "templates/sub");
  edtest::writeFile(w.top / "templates/b.room", "");
  edtest::writeFile(w.top / "templates/a.room", "");
  edtest::writeFile(w.top / "templates/a.txt", "");
  // Only .room files directly in templates are listed, sorted; a.txt and the sub folder are
  // skipped.
  EXPECT_EQ(edTemplates(w.ed->world),
            (std::vector<std::string>{w.top / "templates/a.room", w.top / "templates/b.room"}));
  fs::create_directory(w.top / "empty");
  fs::create_symlink(w.top / "w", w.top / "link");
  // The trailing slash on the open folder still lists its parent's entries. The link to w appears
  // and the empty folder does not.
  EXPECT_EQ(edSiblingWorlds(w.dir + "/"), (std::vector<std::string>{w.top / "link", w.top / "templates", w.top / "w"}));
}

// x.room is removed behind the editor's back. The rename fails with the file system's error and
// leaves the names, z's door and the world flag as they were.
TEST(RoomManagement, ARenameTheFileSystemRefusesChangesNothing) {
  Library w;
  fs::remove(w.path("x"));
  std::string error;
  EXPECT_FALSE(edRenameRoom(*w.ed, 1, "y", error));
  EXPECT_EQ(error, "cannot rename " + w.path("x") + ": No such file or directory");
  EXPECT_EQ(w.names(), (std::vector<std::string>{"lobby", "x", "z"}));
  EXPECT_STREQ(w.room("z").doc.room.doors[0].to, "x");
  EXPECT_FALSE(w.ed->world.dirty);
}

}  // namespace
