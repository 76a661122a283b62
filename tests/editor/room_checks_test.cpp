// The room checks: one fixture per message with the element it names, and
// the save commands' refusal of a room that would not load.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "editor/app/composition.h"
#include "editor/app/open_world.h"
#include "editor/checks/room_checks.h"
#include "editor/files/autosave.h"
#include "editor/app/save_commands.h"
#include "editor/model/handles.h"
#include "editor/ui/shell.h"
#include "editor_test_support.h"
#include "gui_driver.h"
#include "world_fixture.h"

namespace {

using edtest::mech;
using edtest::place;

// World of rooms a (current) and b; b has door 1 into a, a has door 1 into b.
std::unique_ptr<Editor> world() { return edtest::linkedRooms({0.0f, 1.0f}, {0.0f, 1.0f}); }

// Builds a fresh two-room world, applies the change to room a (rooms[0]), marks that document
// changed and reruns the validator, so each case starts clean and shares no state with the others.
std::vector<Problem> problemsAfter(const std::function<void(Editor&, kestu_roomdesc&)>& change) {
  auto ed = world();
  Document& doc = ed->world.rooms[0].doc;
  change(*ed, doc.room);
  // Without this edValidate keeps its earlier list, because the list is refreshed only when the
  // current room or its version changes (see TheListIsKeptUntilTheRoomOrItsVersionChanges).
  doc.changed();
  edValidate(ed->problems, ed->world);
  return ed->problems.list;
}

// The unchanged linked world must validate with no problems, since every case below expects
// exactly one problem to come from its own change.
TEST(RoomChecks, ACleanRoomInALinkedWorldHasNoProblems) {
  EXPECT_TRUE(problemsAfter([](Editor&, kestu_roomdesc&) {}).empty());
}

// Each case makes one fault and expects exactly one problem in room 0, with the given warning flag
// (0 for a load-breaking error, 1 for a warning) and the ref of the element it names. The last
// case points b's only door back at b, so nothing leads into a.
TEST(RoomChecks, EachCheckNamesItsElement) {
  const struct {
    const char* what;
    std::function<void(Editor&, kestu_roomdesc&)> change;
    // This is compared as a prefix only, so the gate message's text after "(line " is not pinned.
    std::string message;
    uint32_t warning;
    // A collection and an index; the empty ref is used by room-wide problems such as the name and
    // the missing way in.
    Ref ref;
  } cases[] = {
      {"a gate without trigger",
       [](Editor&, kestu_roomdesc& r) { place(r, "gate", 5.0f, 2.0f); },
       "the file would not load: a gate or counterweight needs a trigger (line ",
       0,
       {kCollMechanisms, 0}},
      {"a relay reading itself",
       [](Editor&, kestu_roomdesc& r) { place(r, "relay", 5.0f, 2.0f); },
       "a relay cannot read itself",
       0,
       {kCollMechanisms, 0}},
      {"a door id used twice",
       [](Editor&, kestu_roomdesc& r) {
         // The placed door lands at index 1 after the existing door 0. Giving it id 1 and target b
         // makes it a valid copy of door 0, so only the duplicate check fires, on the later door.
         Ref d = place(r, "door", 4.0f, 1.0f);
         r.doors[d.index].id = 1;
         kestu_text_set(r.doors[d.index].to, KESTU_ROOM_NAME_SIZE, "b");
       },
       "duplicate door id 1",
       0,
       {kCollDoors, 1}},
      {"an unknown room",
       [](Editor&, kestu_roomdesc& r) { kestu_text_set(r.doors[0].to, KESTU_ROOM_NAME_SIZE, "nowhere"); },
       "door 1 leads to an unknown room 'nowhere'",
       0,
       {kCollDoors, 0}},
      {"a missing door there",
       [](Editor&, kestu_roomdesc& r) { r.doors[0].door = 9; },
       "door 1 leads to b door 9, which does not exist",
       0,
       {kCollDoors, 0}},
      {"a door past the bounds",
       [](Editor&, kestu_roomdesc& r) { r.doors[0].pos.x = 44.8f; },
       "door 1 reaches outside the bounds",
       1,
       {kCollDoors, 0}},
      {"the spawn outside", [](Editor&, kestu_roomdesc& r) { r.spawn.y = 61.0f; },
       "the spawn point lies outside the bounds", 0, kSpawnRef},
      {"an object outside",
       [](Editor&, kestu_roomdesc& r) { place(r, "crate", 0.0f, -20.0f); },
       "an object starts outside the bounds and vanishes at once",
       1,
       {kCollDynamics, 0}},
      {"a rope inside the floor",
       [](Editor&, kestu_roomdesc& r) {
         // The rope is placed at the origin and its anchor is then moved to y -1, inside the
         // floor.
         place(r, "rope", 0.0f, 0.0f);
         r.ropes[0].pos = kpVec2{0.0f, -1.0f};
       },
       "rope 1 hangs from inside a static it collides with; anchor it on the surface or set ropes pass on the static",
       1,
       {kCollRopes, 0}},
      {"a name unlike the file's",
       [](Editor&, kestu_roomdesc& r) { kestu_text_set(r.name, KESTU_ROOM_NAME_SIZE, "hall"); },
       "the room's name 'hall' differs from its file name 'a'; doors name rooms by the file",
       1,
       {}},
      {"no way in",
       [](Editor& ed, kestu_roomdesc&) { kestu_text_set(ed.world.rooms[1].doc.room.doors[0].to, 16, "b"); },
       "no door in the world leads here",
       1,
       {}},
  };
  for (const auto& c : cases) {
    std::vector<Problem> ps = problemsAfter(c.change);
    // On a count mismatch this prints the first and last messages, showing which extra problem
    // appeared.
    ASSERT_EQ(ps.size(), 1u) << c.what << ": " << (ps.empty() ? "" : ps[0].message + " / " + ps.back().message);
    EXPECT_EQ(ps[0].message.substr(0, c.message.size()), c.message) << c.what;
    EXPECT_EQ(ps[0].warning, c.warning) << c.what;
    EXPECT_EQ(ps[0].ref, c.ref) << c.what;
    EXPECT_EQ(ps[0].room, 0) << c.what;
  }
}

// The bounds (-45, -15) to (45, 60) hold their edges; past any side the
// spawn point is an error and an object that lies wholly there a warning.
TEST(RoomChecks, EverySideOfTheBoundsCounts) {
  // Bounds run from -45 to 45 in x and -15 to 60 in y. A crate with half size 1 at x 45.9 spans
  // 44.9 to 46.9, which still touches the bounds, so no problem. At 46.1 it spans 45.1 to 47.1,
  // wholly past 45, so it gets the warning.
  const struct {
    bool spawn;  // else a crate of half size 1
    float x, y;
    const char* message;  // null: no problem
  } cases[] = {
      {true, 45.0f, 60.0f, nullptr},
      {true, -45.0f, -15.0f, nullptr},
      {true, 45.1f, 2.0f, "the spawn point lies outside the bounds"},
      {true, -45.1f, 2.0f, "the spawn point lies outside the bounds"},
      {true, 0.0f, 60.1f, "the spawn point lies outside the bounds"},
      {true, 0.0f, -15.1f, "the spawn point lies outside the bounds"},
      {false, 45.9f, 10.0f, nullptr},
      {false, 46.1f, 10.0f, "an object starts outside the bounds and vanishes at once"},
      {false, -46.1f, 10.0f, "an object starts outside the bounds and vanishes at once"},
      {false, 0.0f, 61.1f, "an object starts outside the bounds and vanishes at once"},
      {false, 0.0f, -16.1f, "an object starts outside the bounds and vanishes at once"},
  };
  for (const auto& c : cases) {
    std::vector<Problem> ps = problemsAfter([&](Editor&, kestu_roomdesc& r) {
      if (c.spawn) {
        r.spawn = {c.x, c.y};
      } else {
        place(r, "crate", c.x, c.y);
      }
    });
    const std::string where =
        std::string(c.spawn ? "spawn" : "crate") + " at " + std::to_string(c.x) + ", " + std::to_string(c.y);
    // A null message means the room must have no problem at all.
    if (!c.message) {
      EXPECT_TRUE(ps.empty()) << where << ": " << (ps.empty() ? "" : ps[0].message);
    } else {
      ASSERT_EQ(ps.size(), 1u) << where;
      // This is full equality here, unlike the prefix match in the table test.
      EXPECT_EQ(ps[0].message, c.message) << where;
    }
  }
}

// Door 0 gets id 4 and two placed doors are overwritten with copies of it. Each later door is
// reported once for every earlier door with the same id: the pairs (0,1), (0,2) and (1,2) give
// refs 1, 2 and 2.
TEST(RoomChecks, ThreeDoorsWithOneIdGiveOneAndTwoDuplicates) {
  std::vector<Problem> ps = problemsAfter([](Editor&, kestu_roomdesc& r) {
    r.doors[0].id = 4;
    for (int i = 0; i < 2; ++i) {
      Ref d = place(r, "door", 4.0f * i, 1.0f);
      // The whole door is copied, including its position and target, so the placed coordinates do
      // not matter.
      r.doors[d.index] = r.doors[0];
    }
  });
  std::vector<Ref> refs;
  // Only the duplicate messages are collected; any other problem the copies raise is ignored.
  for (const Problem& p : ps) {
    if (p.message == "duplicate door id 4") refs.push_back(p.ref);
  }
  EXPECT_EQ(refs, (std::vector<Ref>{{kCollDoors, 1}, {kCollDoors, 2}, {kCollDoors, 2}}));
}

// Room b's door is turned back onto b, so nothing leads into a. Marking only b as changed leaves
// the list empty. Marking a as changed brings up the "no way in" problem.
TEST(RoomChecks, TheListIsKeptUntilTheRoomOrItsVersionChanges) {
  auto ed = world();
  edValidate(ed->problems, ed->world);
  ASSERT_TRUE(ed->problems.list.empty());
  kestu_text_set(ed->world.rooms[1].doc.room.doors[0].to, 16, "b");
  ed->world.rooms[1].doc.changed();
  edValidate(ed->problems, ed->world);
  EXPECT_TRUE(ed->problems.list.empty()) << "another room's change does not refresh the list";
  ed->world.rooms[0].doc.changed();
  edValidate(ed->problems, ed->world);
  EXPECT_EQ(ed->problems.list.size(), 1u);
}

// A gate without a trigger would not load. saveCurrent refuses it and opens Problems, saveAll
// refuses it naming the room by its file name, and the document stays dirty.
TEST(RoomChecks, SavingRefusesARoomThatWouldNotLoad) {
  auto ed = world();
  Document& doc = ed->world.rooms[0].doc;
  place(doc.room, "gate", 5.0f, 2.0f);
  doc.changed();
  // The window is hidden first, so the check below proves that the refused save opened it.
  ed->windows.showProblems = false;
  saveCurrent(*ed);
  EXPECT_EQ(ed->status, "NOT SAVED: the room would not load (see Problems)");
  EXPECT_TRUE(ed->windows.showProblems);
  saveAll(*ed);
  EXPECT_EQ(ed->status, "NOT SAVED: a would not load (see Problems)");
  EXPECT_TRUE(doc.dirty);
}

// The save refuses what the room tool refuses: a relay placed in an empty room
// reads itself, which the link check refuses. The autosave still keeps it.
TEST(RoomChecks, SavingRefusesWhatTheRoomToolRefuses) {
  // A real folder is used so that the checks can see whether the save and the autosave wrote
  // files.
  edtest::TempFolder dir;
  auto ed = world();
  ed->world.dir = dir.str();
  EdRoom& room = ed->world.rooms[0];
  room.path = dir / "a.room";
  place(room.doc.room, "relay", 5.0f, 2.0f);
  room.doc.changed();
  saveCurrent(*ed);
  // The status carries the room tool's own message, including the mechanism index.
  EXPECT_EQ(ed->status, "NOT SAVED: the room: mechanism 0: a relay cannot read itself (see Problems)");
  saveAll(*ed);
  EXPECT_EQ(ed->status, "NOT SAVED: a: mechanism 0: a relay cannot read itself (see Problems)");
  EXPECT_FALSE(std::filesystem::exists(room.path));
  // The autosave still writes the refused room under .autosave, so the edit is not lost.
  edAutosave(ed->files, ed->world, ed->status);
  EXPECT_TRUE(std::filesystem::exists(dir / ".autosave/a.room"));

  // A belt dragged 30 m wide keeps to the reader's 20 m, and the room saves.
  room.doc.room.mechanism_count = 0;
  // A half width of 15 (30 m) is requested, but 10 is stored, which is the reader's 20 m limit.
  const Ref belt = place(room.doc.room, "belt", 0.0f, 2.0f, 15.0f, 0.25f);
  EXPECT_EQ(mech(room.doc.room, belt).half.x, 10.0f);
  // Handle 1 is dragged out to x 30; the half width still stays at 10.
  elemDragHandle(room.doc.room, belt, 1, 30.0f, 2.0f);
  EXPECT_EQ(mech(room.doc.room, belt).half.x, 10.0f);
  room.doc.changed();
  saveCurrent(*ed);
  // With the relay gone and the belt in range, the same room now saves.
  EXPECT_EQ(ed->status, "saved " + room.path);
}

// A room that did not load shows its load error, with its line, in Problems.
TEST(RoomChecks, ARoomThatDidNotLoadShowsItsError) {
  edtest::TempFolder dir;
  edtest::writeFile(dir / "a.room", "{\n  \"kestu_room\": 2,\n  \"bogus\": 1\n}\n");
  Editor ed;
  ASSERT_TRUE(edLoadWorld(ed, dir.str()));
  ASSERT_FALSE(ed.world.rooms[0].loaded);
  edtest::GuiDriver gui;
  // Only the Problems tab is drawn, inside a tab bar.
  auto body = [&] {
    if (ImGui::BeginTabBar("tabs")) {
      edProblemsTab(ed.problems, ed.world, ed.canvas, ed.view, ed.windows);
      ImGui::EndTabBar();
    }
  };
  gui.frame(body);
  gui.frame(body);
  // With no current room, the tab says "no room" rather than listing nothing as if the room were
  // clean.
  EXPECT_NE(gui.text.find("no room"), std::string::npos) << "no current room vouches for nothing: " << gui.text;
  EXPECT_EQ(gui.text.find("none:"), std::string::npos) << gui.text;
  // Once room 0 is made current, the next frame lists its load error as a single error with
  // warning 0, giving the file path and line.
  edSelectRoom(ed.world, ed.canvas, ed.view, 0);
  gui.frame(body);
  const std::string error = "the file does not load: " + (dir / "a.room") + ":3: unknown key";
  ASSERT_EQ(ed.problems.list.size(), 1u);
  EXPECT_EQ(ed.problems.list[0].message, error);
  EXPECT_EQ(ed.problems.list[0].warning, 0u);
  EXPECT_NE(gui.text.find(error), std::string::npos) << gui.text;
  EXPECT_EQ(gui.text.find("none:"), std::string::npos) << gui.text;
}

}  // namespace
