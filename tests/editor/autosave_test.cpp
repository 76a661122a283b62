/*
 * Tests the editor's autosave, which writes modified rooms to a .autosave folder inside the world
 * folder. Autosaves can be listed with whether each is newer than its room file, recovered into
 * the editor as one undo step, and discarded. The World fixture opens a world of rooms a, b and c
 * and edits a room as a single undo step. Each test then calls edAutosave, edListAutosaves,
 * edRecoverAutosave or edDiscardAutosaves. It checks the files on disk, the status line, and each
 * document's dirty flag and undo stack.
 */
#include "editor/app/open_world.h"
#include "editor/files/autosave.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "editor/app/room_management.h"
#include "editor/app/save_commands.h"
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
    // Calling beginEdit before the change and changed after it records one undo step and marks the
    // document dirty. Only rooms marked this way are autosaved.
    Document& doc = ed.world.rooms[i].doc;
    doc.beginEdit();
    doc.room.spawn.x = spawnX;
    doc.changed();
  }
  // Each room's autosave is .autosave/<room name>.room under the world folder.
  std::string autosave(const std::string& name) const { return dir / (".autosave/" + name + ".room"); }
};

// With nothing modified, no folder is made and the status stays empty. After a and c are edited,
// only their autosaves appear, holding each room's canonical text. The room file a.room, the dirty
// flag and the single undo step are all left as they were.
TEST(Autosave, WritesModifiedRoomsOnlyAndTouchesNothingElse) {
  World w;
  edAutosave(w.ed.files, w.ed.world, w.ed.status);
  EXPECT_FALSE(fs::exists(w.dir / ".autosave"));
  EXPECT_EQ(w.ed.status, "");

  w.edit(0);
  w.edit(2);
  const std::string before = readWhole(w.dir / "a.room");
  edAutosave(w.ed.files, w.ed.world, w.ed.status);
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
  edAutosave(w.ed.files, w.ed.world, w.ed.status);
  const std::string last = readWhole(w.autosave("b"));
  w.edit(1, 7.0f);
  // The temporary file cannot be made where a folder stands.
  edtest::PredictableTemporaries names;
  // names.of gives the temporary name that the write of b's autosave will use. A folder made at
  // that name makes the write fail with EEXIST.
  const std::string blocked = names.of(w.autosave("b"));
  fs::create_directory(blocked);
  w.ed.status.clear();
  edAutosave(w.ed.files, w.ed.world, w.ed.status);
  EXPECT_EQ(w.ed.status, "AUTOSAVE FAILED: cannot write " + blocked + ": File exists");
  // The earlier autosave of b is still whole after the failed write.
  EXPECT_EQ(readWhole(w.autosave("b")), last);
  EXPECT_EQ(readWhole(w.autosave("a")), canonicalText(w.ed.world.rooms[0].doc.room)) << "a is still written";
  // The block is still there, so this run fails again. Yet the status the user set is left alone:
  // a failure is reported once, not on every run.
  w.ed.status = "the user's own";
  edAutosave(w.ed.files, w.ed.world, w.ed.status);
  EXPECT_EQ(w.ed.status, "the user's own");
  fs::remove(blocked);
  // With the block gone, the next run succeeds and reports success again.
  edAutosave(w.ed.files, w.ed.world, w.ed.status);
  EXPECT_EQ(w.ed.status, "autosaved 2 modified room(s) to .autosave (File > Recover)");

  // Two rooms that fail: the first one's reason is said.
  const std::string blockedA = names.of(w.autosave("a"));
  fs::create_directory(blockedA);
  fs::create_directory(blocked);
  w.edit(0, 8.0f);
  w.edit(1, 8.0f);
  edAutosave(w.ed.files, w.ed.world, w.ed.status);
  EXPECT_EQ(w.ed.status, "AUTOSAVE FAILED: cannot write " + blockedA + ": File exists");
}

// A world folder comes from elsewhere, and git and tar keep links: whatever
// was planted in or as .autosave, the autosave writes nothing outside the
// world, and a planted pipe hangs neither the autosave nor the recovery.
TEST(Autosave, PlantedLinksAndPipesAreNeverWrittenThrough) {
  // The room-level cases follow kRoomLink in the enum, so planted >= kRoomLink selects them. They
  // plant into a real .autosave folder.
  enum Planted { kFolderLink, kFileInFolderPlace, kRoomLink, kRoomHardLink, kRoomPipe };
  struct Case {
    const char* name;
    Planted planted;
    const char* status;  // after the folder's path, or the whole status when it starts with "autosaved"
  } cases[] = {
      {".autosave a link to another folder", kFolderLink, ": a symbolic link, not a folder"},
      {".autosave a file", kFileInFolderPlace, ": not a folder"},
      {"a room's autosave a link", kRoomLink, "autosaved 1 modified room(s) to .autosave (File > Recover)"},
      {"a room's autosave a hard link", kRoomHardLink, "autosaved 1 modified room(s) to .autosave (File > Recover)"},
      {"a room's autosave a pipe", kRoomPipe, "autosaved 1 modified room(s) to .autosave (File > Recover)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    TempFolder outside;
    const std::string victim = outside / "victim";
    edtest::writeFile(victim, "someone else's");
    const std::string folder = autosaveDir(w.ed.world);
    if (c.planted == kFolderLink) fs::create_directory_symlink(outside.path, folder);
    if (c.planted == kFileInFolderPlace) edtest::writeFile(folder, "a file");
    if (c.planted >= kRoomLink) fs::create_directory(folder);
    if (c.planted == kRoomLink) fs::create_symlink(victim, w.autosave("a"));
    if (c.planted == kRoomHardLink) fs::create_hard_link(victim, w.autosave("a"));
    if (c.planted == kRoomPipe) {
      // Recovery must refuse the pipe as not a regular file instead of blocking while it reads it.
      ASSERT_EQ(mkfifo(w.autosave("a").c_str(), 0600), 0);
      std::string error;
      EXPECT_FALSE(edRecoverAutosave(w.ed, EdAutosave{"a", w.autosave("a"), true}, error));
      EXPECT_EQ(error, w.autosave("a") + ": not a regular file");
    }

    w.edit(0);
    edAutosave(w.ed.files, w.ed.world, w.ed.status);
    const std::string status = c.status;
    // rfind at position 0 is a prefix test. Statuses that start with "autosaved" are compared
    // whole; the others follow the failure prefix and the folder path.
    EXPECT_EQ(w.ed.status, status.rfind("autosaved", 0) == 0 ? status : "AUTOSAVE FAILED: " + folder + status);
    EXPECT_EQ(edtest::readWhole(victim), "someone else's");
    // Only the victim file is left in the outside folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside.path), fs::directory_iterator()), 1) << "nothing new";
    if (c.planted >= kRoomLink) {
      // symlink_status looks at the entry itself. So this checks that the planted entry is now a
      // regular file holding the room's text, while the victim keeps its own text.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(w.autosave("a"))));
      EXPECT_EQ(readWhole(w.autosave("a")), canonicalText(w.ed.world.rooms[0].doc.room));
    } else {
      EXPECT_TRUE(edListAutosaves(w.ed.world).empty()) << "nothing is listed through it";
    }
    if (c.planted == kFolderLink) {
      edDiscardAutosaves(w.ed.world);
      EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
      EXPECT_TRUE(fs::exists(victim)) << "the link goes, not what it leads to";
    }
  }
}

TEST(Autosave, ListingTellsWhetherEachIsNewerThanItsRoomFile) {
  World w;
  w.edit(0);
  w.edit(1);
  edAutosave(w.ed.files, w.ed.world, w.ed.status);
  fs::remove(w.dir / "b.room");
  const auto old = fs::last_write_time(w.autosave("a")) - std::chrono::seconds(10);
  fs::last_write_time(w.autosave("a"), old);  // the room file was saved after it
  edtest::writeFile(w.dir / ".autosave/notes.txt", "x");
  const auto list = edListAutosaves(w.ed.world);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "a");
  EXPECT_EQ(list[0].path, w.autosave("a"));
  EXPECT_FALSE(list[0].newer);
  EXPECT_EQ(list[1].name, "b");
  EXPECT_TRUE(list[1].newer);

  // Discarding removes the whole folder, and the list is empty afterwards.
  edDiscardAutosaves(w.ed.world);
  EXPECT_FALSE(fs::exists(w.dir / ".autosave"));
  EXPECT_TRUE(edListAutosaves(w.ed.world).empty());
}

// Recovering an autosave that does not exist fails with the system's reason. The world is left as
// it was: three rooms, a clean, and no undo steps.
TEST(Autosave, AnUnreadableAutosaveChangesNothing) {
  World w;
  std::string error;
  EXPECT_FALSE(edRecoverAutosave(w.ed, EdAutosave{"d", w.autosave("d"), true}, error));
  EXPECT_EQ(error, "cannot read " + w.autosave("d") + ": No such file or directory");
  EXPECT_EQ(w.ed.world.rooms.size(), 3u);
  EXPECT_FALSE(w.ed.world.rooms[0].doc.dirty);
  EXPECT_TRUE(w.ed.world.rooms[0].doc.undo.empty());
}

TEST(Autosave, ModifiedRoomsAreWrittenAndRecoveredAsOneStep) {
  World w;
  edAutosave(w.ed.files, w.ed.world, w.ed.status);
  EXPECT_FALSE(fs::exists(autosaveDir(w.ed.world))) << "nothing modified, no folder";
  for (const char* name : {"a", "c"}) {
    w.doc(name).beginEdit();
    place(w.doc(name).room, "crate", 1.0f, 1.0f);
    w.doc(name).changed();
  }
  edAutosave(w.ed.files, w.ed.world, w.ed.status);
  EXPECT_EQ(w.ed.status, "autosaved 2 modified room(s) to .autosave (File > Recover)");
  EXPECT_TRUE(w.doc("a").dirty) << "an autosave is no save";

  // The autosave of a brought back into a reverted a: one undo step away.
  w.doc("a").doUndo();
  // With c.room renamed away, c's autosave is listed as newer.
  fs::rename(w.dir / "c.room", w.dir / "gone");
  std::vector<EdAutosave> list = edListAutosaves(w.ed.world);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "a");
  EXPECT_TRUE(list[1].newer) << "its room file is missing";
  std::string error;
  // Recovery applies the autosave as one undo step, so the crate returns and one undo removes it
  // again.
  ASSERT_TRUE(edRecoverAutosave(w.ed, list[0], error)) << error;
  EXPECT_EQ(w.doc("a").room.dynamic_count, 1);
  EXPECT_TRUE(w.doc("a").dirty);
  w.doc("a").doUndo();
  EXPECT_EQ(w.doc("a").room.dynamic_count, 0);

  // A room that is no longer in the world comes back at its place, current
  // and modified: no file holds it, so "Save all" writes it.
  ASSERT_EQ(edDeleteRoom(w.ed, 2, error), true) << error;
  w.ed.world.current = 1;
  // The trailing space changes the autosave's text, and recovery still reads it.
  std::ofstream(list[1].path, std::ios::app) << " ";
  ASSERT_TRUE(edRecoverAutosave(w.ed, list[1], error)) << error;
  ASSERT_EQ(w.ed.world.rooms.size(), 3u);
  EXPECT_EQ(w.ed.world.current, 2);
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

// Loading another world first autosaves the old world's modified rooms, here only c. It does not
// touch the status.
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
