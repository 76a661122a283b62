#include "editor/files/autosave.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "editor/files/room_management.h"
#include "editor/files/save_commands.h"
#include "world_fixture.h"

namespace fs = std::filesystem;

namespace {

using edtest::canonicalText;
using edtest::place;
using edtest::readWhole;
using edtest::TempFolder;

// A world of rooms a, b and c on disk, opened.
struct World : edtest::OpenWorld {
  // One edit step that moves the spawn point of room i.
  void edit(int i, float spawnX = 3.0f) {
    Document& doc = ed.world.rooms[i].doc;
    doc.beginEdit();
    doc.room.spawn.x = spawnX;
    doc.changed();
  }
  std::string autosave(const std::string& name) const { return dir / (".autosave/" + name + ".room"); }
};

TEST(Autosave, WritesModifiedRoomsOnlyAndTouchesNothingElse) {
  World w;
  edAutosave(w.ed);
  EXPECT_FALSE(fs::exists(w.dir / ".autosave"));
  EXPECT_EQ(w.ed.status, "");

  w.edit(0);
  w.edit(2);
  const std::string before = readWhole(w.dir / "a.room");
  edAutosave(w.ed);
  EXPECT_EQ(w.ed.status, "autosaved 2 modified room(s) to .autosave (File > Recover)");
  EXPECT_EQ(readWhole(w.autosave("a")), canonicalText(w.ed.world.rooms[0].doc.room));
  EXPECT_FALSE(fs::exists(w.autosave("b")));
  EXPECT_TRUE(fs::exists(w.autosave("c")));
  EXPECT_EQ(readWhole(w.dir / "a.room"), before);
  EXPECT_TRUE(w.ed.world.rooms[0].doc.dirty);
  EXPECT_EQ(w.ed.world.rooms[0].doc.undo.size(), 1u);
}

// A failing autosave says why once in the status bar, not every minute.
TEST(Autosave, AFailedWriteKeepsTheLastAutosaveAndSaysWhyOnce) {
  World w;
  w.edit(0);
  w.edit(1);
  edAutosave(w.ed);
  const std::string last = readWhole(w.autosave("b"));
  w.edit(1, 7.0f);
  // The temporary file cannot be made where a folder stands.
  edtest::PredictableTemporaries names;
  const std::string blocked = names.of(w.autosave("b"));
  fs::create_directory(blocked);
  w.ed.status.clear();
  edAutosave(w.ed);
  EXPECT_EQ(w.ed.status, "AUTOSAVE FAILED: cannot write " + blocked + ": File exists");
  EXPECT_EQ(readWhole(w.autosave("b")), last);
  EXPECT_EQ(readWhole(w.autosave("a")), canonicalText(w.ed.world.rooms[0].doc.room)) << "a is still written";
  w.ed.status = "the user's own";
  edAutosave(w.ed);
  EXPECT_EQ(w.ed.status, "the user's own");
  fs::remove(blocked);
  edAutosave(w.ed);
  EXPECT_EQ(w.ed.status, "autosaved 2 modified room(s) to .autosave (File > Recover)");
}

TEST(Autosave, ListingTellsWhetherEachIsNewerThanItsRoomFile) {
  World w;
  w.edit(0);
  w.edit(1);
  edAutosave(w.ed);
  fs::remove(w.dir / "b.room");
  const auto old = fs::last_write_time(w.autosave("a")) - std::chrono::seconds(10);
  fs::last_write_time(w.autosave("a"), old);  // the room file was saved after it
  edtest::writeFile(w.dir / ".autosave/notes.txt", "x");
  const auto list = edListAutosaves(w.ed);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "a");
  EXPECT_EQ(list[0].path, w.autosave("a"));
  EXPECT_FALSE(list[0].newer);
  EXPECT_EQ(list[1].name, "b");
  EXPECT_TRUE(list[1].newer);

  edDiscardAutosaves(w.ed);
  EXPECT_FALSE(fs::exists(w.dir / ".autosave"));
  EXPECT_TRUE(edListAutosaves(w.ed).empty());
}

TEST(Autosave, AnUnreadableAutosaveChangesNothing) {
  World w;
  std::string error;
  EXPECT_FALSE(edRecoverAutosave(w.ed, EdAutosave{"d", w.autosave("d"), true}, error));
  EXPECT_EQ(error, "cannot read " + w.autosave("d"));
  EXPECT_EQ(w.ed.world.rooms.size(), 3u);
  EXPECT_FALSE(w.ed.world.rooms[0].doc.dirty);
  EXPECT_TRUE(w.ed.world.rooms[0].doc.undo.empty());
}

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

  // A room that is no longer in the world comes back at its place, current
  // and modified: no file holds it, so "Save all" writes it.
  ASSERT_EQ(edDeleteRoom(w.ed, 2, error), true) << error;
  w.ed.current = 1;
  std::ofstream(list[1].path, std::ios::app) << " ";
  ASSERT_TRUE(edRecoverAutosave(w.ed, list[1], error)) << error;
  ASSERT_EQ(w.ed.world.rooms.size(), 3u);
  EXPECT_EQ(w.ed.current, 2);
  EXPECT_EQ(w.ed.world.rooms[2].name, "c");
  EXPECT_TRUE(w.doc("c").dirty);
  EXPECT_EQ(w.doc("c").room.dynamic_count, 1);
  saveAll(w.ed);
  EXPECT_EQ(w.ed.status, "saved 2 file(s)");  // c and the world file the delete changed
  EXPECT_FALSE(w.doc("c").dirty);
  EXPECT_EQ(readWhole(w.dir / "c.room"), canonicalText(w.doc("c").room));

  std::ofstream(list[0].path, std::ios::trunc) << "{";
  EXPECT_FALSE(edRecoverAutosave(w.ed, list[0], error));
  EXPECT_EQ(error.rfind(list[0].path + ":1: ", 0), 0u) << error;
}

TEST(Autosave, ReplacingTheWorldAutosavesItsModifiedRoomsQuietly) {
  World w;
  w.edit(2);
  TempFolder other;
  w.ed.status = "kept";
  edLoadWorld(w.ed, other.str());
  EXPECT_TRUE(fs::exists(w.autosave("c")));
  EXPECT_FALSE(fs::exists(w.autosave("a")));
  EXPECT_EQ(w.ed.status, "kept");
}

}  // namespace
