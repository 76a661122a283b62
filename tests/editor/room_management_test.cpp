// Autosaves and room management in fresh folders: recovery undone in one
// step, new rooms from an unsaved template, renames followed into doors, and
// play following its room through every change of the room list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "draw/sdl/clock.h"
#include "editor/files/autosave.h"
#include "editor/files/room_management.h"
#include "editor/play/play_mode.h"
#include "editor_test_support.h"

namespace fs = std::filesystem;

namespace {

using edtest::place;

// A world folder with rooms a, b, c (each the empty room) opened in an editor.
struct World {
  fs::path dir = fs::temp_directory_path() / ("kestu_rooms_" + std::to_string(::getpid())) / "w";
  Editor ed;
  World() {
    fs::remove_all(dir.parent_path());
    fs::create_directories(dir);
    for (const char* name : {"a", "b", "c"}) {
      auto room = edtest::emptyRoom();
      edEmptyRoom(*room, name);
      std::ofstream(dir / (std::string(name) + ".room"), std::ios::binary) << edtest::canonicalText(*room);
    }
    edLoadWorld(ed, dir.string());
  }
  ~World() { fs::remove_all(dir.parent_path()); }
  Document& doc(const char* name) { return ed.world.rooms[edRoomIndexByName(ed, name)].doc; }
};

TEST(Autosave, ModifiedRoomsAreWrittenAndRecoveredAsOneStep) {
  World w;
  edAutosave(w.ed);
  EXPECT_FALSE(fs::exists(autosaveDir(w.ed))) << "nothing modified, no folder";
  for (const char* name : {"a", "c"}) {
    w.doc(name).beginEdit();
    place(w.doc(name).room, "crate", 1.0f, 1.0f);
    w.doc(name).changed();
  }
  edAutosave(w.ed);
  EXPECT_EQ(w.ed.status, "autosaved 2 modified room(s) to .autosave (File > Recover)");
  EXPECT_TRUE(w.doc("a").dirty) << "an autosave is no save";

  // The autosave of a brought back into a reverted a: one undo step away.
  w.doc("a").doUndo();
  fs::rename(w.dir / "c.room", w.dir / "gone");
  std::vector<EdAutosave> list = edListAutosaves(w.ed);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "a");
  EXPECT_TRUE(list[1].newer) << "its room file is missing";
  std::string error;
  ASSERT_TRUE(edRecoverAutosave(w.ed, list[0], error)) << error;
  EXPECT_EQ(w.doc("a").room.dynamic_count, 1);
  EXPECT_TRUE(w.doc("a").dirty);
  w.doc("a").doUndo();
  EXPECT_EQ(w.doc("a").room.dynamic_count, 0);

  // A room that is no longer in the world comes back at its place, current and clean.
  ASSERT_EQ(edDeleteRoom(w.ed, 2, error), true) << error;
  w.ed.current = 1;
  std::ofstream(list[1].path, std::ios::app) << " ";
  ASSERT_TRUE(edRecoverAutosave(w.ed, list[1], error)) << error;
  ASSERT_EQ(w.ed.world.rooms.size(), 3u);
  EXPECT_EQ(w.ed.current, 2);
  EXPECT_EQ(w.ed.world.rooms[2].name, "c");
  EXPECT_FALSE(w.doc("c").dirty);
  EXPECT_EQ(w.doc("c").room.dynamic_count, 1);

  std::ofstream(list[0].path, std::ios::trunc) << "{";
  EXPECT_FALSE(edRecoverAutosave(w.ed, list[0], error));
  EXPECT_EQ(error.rfind(list[0].path + ":1: ", 0), 0u) << error;
}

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
  kestu_text_set(w.ed.world.desc.template_room, KESTU_ROOM_NAME_SIZE, "b");
  ASSERT_TRUE(edNewRoom(w.ed, "ab", error)) << error;
  EXPECT_EQ(w.ed.current, 1);
  const kestu_roomdesc& made = w.doc("ab").room;
  EXPECT_EQ(made.dynamic_count, 1);
  EXPECT_EQ(made.door_count, 0);
  EXPECT_STREQ(made.notes, "");
  EXPECT_STREQ(made.name, "ab");
  EXPECT_TRUE(fs::exists(w.dir / "ab.room"));
  EXPECT_TRUE(w.ed.world.dirty);
}

TEST(RoomManagement, ARenameFollowsIntoDoorsAndTheWorld) {
  World w;
  Ref d = place(w.doc("c").room, "door", 4.0f, 2.0f);
  kestu_text_set(w.doc("c").room.doors[d.index].to, KESTU_ROOM_NAME_SIZE, "a");
  w.doc("c").markSaved();
  kestu_text_set(w.ed.world.desc.start_room, KESTU_ROOM_NAME_SIZE, "a");
  std::ofstream(w.dir / "z.room") << "not a room of this world yet";
  std::string error;
  EXPECT_FALSE(edRenameRoom(w.ed, 0, "z", error));
  EXPECT_EQ(error, "a room called z exists");
  EXPECT_FALSE(edRenameRoom(w.ed, 0, "a", error));
  EXPECT_EQ(error, "a room called a exists");

  ASSERT_TRUE(edRenameRoom(w.ed, 0, "d", error)) << error;
  EXPECT_TRUE(fs::exists(w.dir / "d.room"));
  EXPECT_FALSE(fs::exists(w.dir / "a.room"));
  EXPECT_EQ(w.ed.world.rooms.back().name, "d");
  EXPECT_EQ(w.ed.current, 2) << "the current room is followed to its new place";
  EXPECT_STREQ(w.doc("c").room.doors[0].to, "d");
  EXPECT_TRUE(w.doc("c").dirty);
  EXPECT_EQ(w.doc("c").undo.size(), 1u);
  EXPECT_STREQ(w.ed.world.desc.start_room, "d");
  EXPECT_STREQ(w.doc("d").room.name, "d");
}

TEST(RoomManagement, PlayFollowsItsRoomThroughListChanges) {
  uint64_t now = 1;
  kestu_sdl_clock_drive(&now);
  World w;
  std::string error;
  edPlayStart(w.ed, 1, 0.0f, 0.0f, true);
  ASSERT_TRUE(w.ed.playRoom);
  ASSERT_TRUE(edNewRoom(w.ed, "aa", error)) << error;
  EXPECT_EQ(w.ed.playIndex, 2);
  ASSERT_TRUE(edRenameRoom(w.ed, 2, "x", error)) << error;
  EXPECT_EQ(w.ed.playName, "x");
  EXPECT_EQ(w.ed.playIndex, 3);
  ASSERT_TRUE(edDeleteRoom(w.ed, 0, error)) << error;
  EXPECT_EQ(w.ed.playIndex, 2);
  ASSERT_TRUE(edDeleteRoom(w.ed, 2, error)) << error;
  EXPECT_FALSE(w.ed.playRoom) << "its room is gone";
  EXPECT_EQ(w.ed.playIndex, -1);
  kestu_sdl_clock_drive(nullptr);
}

}  // namespace
