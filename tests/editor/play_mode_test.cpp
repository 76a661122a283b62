// Play mode with a driven clock and injected keys: pacing, pause, stalls,
// doors into other rooms and the content hash it reports. Play is tested as
// its own part over a world; what a start or a door does to the rest of the
// editor, through the editor.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>

#include "shell/clock.h"
#include "shell/devices.h"
#include "draw/sdl/recording_renderer.h"
#include "editor/app/composition.h"
#include "editor/play/play_mode.h"
#include "editor/ui/shell.h"
#include "editor/view/framing.h"
#include "editor_test_support.h"
#include "play_driver.h"
#include "game/kestu_game.h"

namespace {

using edtest::place;

using edtest::kMs;
using Driven = edtest::PlayDriver;
using edtest::PlayPart;

constexpr edtest::DoorAt kDoorA{0.0f, 1.5f, 1.5f, 1.5f}, kDoorB{10.0f, 1.5f};

// Rooms a and b, each with door 1 leading to the other; a's stands at its spawn point.
std::unique_ptr<PlayPart> twoRooms() {
  auto p = std::make_unique<PlayPart>();
  edtest::addLinkedRooms(p->world, kDoorA, kDoorB);
  return p;
}
// The same rooms in a whole editor, a current.
std::unique_ptr<Editor> twoRoomEditor() { return edtest::linkedRooms(kDoorA, kDoorB); }

void start(PlayPart& p, int index, float x, float y, bool atSpawn) {
  edPlayStart(p.play, p.world, index, x, y, atSpawn, p.status);
}

uint64_t tick(const PlayPart& p) { return kestu_room_tick(p.play.room.get()); }

TEST(PlayMode, TicksFollowTheClockPausesAndStalls) {
  Driven clock;
  auto ed = twoRooms();
  start(*ed, 0, 0.0f, 0.0f, true);
  ASSERT_TRUE(ed->play.room);
  clock.frames(*ed, 1000);
  EXPECT_EQ(tick(*ed), 60u);
  edPauseToggle(ed->play);
  clock.frames(*ed, 1000);
  edPauseToggle(ed->play);
  EXPECT_EQ(tick(*ed), 60u);
  clock.frames(*ed, 500, 500);
  EXPECT_EQ(tick(*ed), 68u) << "a stall steps at most 8 ticks in a frame";
  clock.frames(*ed, 16);
  EXPECT_EQ(tick(*ed), 76u);
  edPlayStop(ed->play, ed->status);
  EXPECT_FALSE(ed->play.room);
  EXPECT_EQ(ed->status, "stopped");
}

TEST(PlayMode, TheStatusHashIsTheSavedFilesRoom) {
  Driven clock;
  auto ed = twoRooms();
  start(*ed, 0, 0.0f, 0.0f, true);
  const std::string text = edtest::canonicalText(ed->world.rooms[0].doc.room);
  kestu_roomdef def{};
  def.text = text.data();
  def.text_length = static_cast<uint32_t>(text.size());
  kestu_room* built = kestu_room_create(&def, 1);
  ASSERT_NE(built, nullptr);
  char expected[64];
  std::snprintf(expected, sizeof expected, "playing a (content hash %016llx)",
                static_cast<unsigned long long>(kestu_room_content_hash(built)));
  kestu_room_destroy(built);
  EXPECT_EQ(ed->status, expected);
}

TEST(PlayMode, UsingADoorGoesIntoTheOtherRoom) {
  Driven clock;
  auto ed = twoRoomEditor();
  edPlayStart(*ed, 0, 0.0f, 0.0f, true);
  clock.frames(*ed, 500);
  EXPECT_EQ(ed->play.door, 0);
  EXPECT_EQ(ed->play.hint, "E: go to b");
  clock.keys[SDL_SCANCODE_E] = 1;
  clock.frames(*ed, 32);
  clock.keys[SDL_SCANCODE_E] = 0;
  EXPECT_EQ(ed->status, "through door 1 of a into b");
  EXPECT_EQ(ed->play.index, 1);
  EXPECT_EQ(ed->world.current, 1);
  EXPECT_EQ(ed->play.name, "b");
}

// E held through a door does not go straight back through the door it
// arrives at: the use key counts again once it has been released.
TEST(PlayMode, HoldingUseAtADoorGoesThroughOnce) {
  Driven clock;
  auto ed = twoRooms();
  start(*ed, 0, 0.0f, 0.0f, true);
  clock.frames(*ed, 500);
  clock.keys[SDL_SCANCODE_E] = 1;
  clock.frames(*ed, 300);
  EXPECT_EQ(ed->play.name, "b");
  EXPECT_EQ(ed->status, "through door 1 of a into b");
  EXPECT_EQ(ed->play.door, 0) << "standing in b's door";
  clock.keys[SDL_SCANCODE_E] = 0;
  clock.frames(*ed, 100);
  EXPECT_EQ(ed->play.name, "b");
  clock.keys[SDL_SCANCODE_E] = 1;
  clock.frames(*ed, 100);
  EXPECT_EQ(ed->play.name, "a") << "a new press goes back";
}

// A tap of E let go before the frame looked at the keyboard still uses the
// door: the press is latched until a tick has taken it, and only that tick.
TEST(PlayMode, ATapShorterThanAFrameStillCounts) {
  Driven clock;
  auto ed = twoRooms();
  start(*ed, 0, 0.0f, 0.0f, true);
  clock.frames(*ed, 500);
  ASSERT_EQ(ed->play.door, 0);
  edPlayKeyTap(ed->play, SDL_SCANCODE_E);
  clock.frames(*ed, 32);
  EXPECT_EQ(ed->status, "through door 1 of a into b");
  EXPECT_EQ(std::count(std::begin(ed->play.keys.pressed), std::end(ed->play.keys.pressed), 1), 0);

  clock.frames(*ed, 100);  // E is seen released: the next press counts in b

  // A tap while the keys are not play input (a text field has them) is
  // dropped, also by a frame that steps no tick.
  edPlayKeyTap(ed->play, SDL_SCANCODE_E);
  edtest::playFrame(*ed, clock.now, false);
  clock.frames(*ed, 100);
  EXPECT_EQ(ed->play.name, "b");
  edPlayKeyTap(ed->play, SDL_SCANCODE_E);
  clock.frames(*ed, 32);
  EXPECT_EQ(ed->play.name, "a");
}

// At the default layout of a 1600 by 900 window the play bar's text stays
// inside the canvas, wrapped between its items, none of it cut off.
TEST(PlayMode, ThePlayBarFitsTheCanvas) {
  Driven clock;
  auto ed = twoRooms();
  const EdLayout layout = edLayout(0.0f, 19.0f, 1600.0f, 900.0f - 38.0f);
  ed->view.canvasX = layout.canvas.x, ed->view.canvasY = layout.canvas.y;
  ed->view.canvasW = layout.canvas.w, ed->view.canvasH = layout.canvas.h;
  start(*ed, 0, 0.0f, 0.0f, true);
  edPauseToggle(ed->play);
  kestu_recording_renderer r;
  edPlayDraw(ed->play, ed->view, r, edCamera(ed->view));
  std::string shown;
  for (const kestu_render_call& c : r.draws()) {
    if (c.op != kestu_render_op::debug_text || c.points[0].y > ed->view.canvasY + 60.0f) continue;
    EXPECT_LE(c.points[0].x + 8.0f * static_cast<float>(c.text.size()), ed->view.canvasX + ed->view.canvasW) << c.text;
    shown += c.text + "\n";
  }
  EXPECT_EQ(shown,
            "PLAYING a  tick 1  PAUSED   A/D move  W/S climb or swim  Space jump  E use  1 aim and shoot  B box\n"
            "F5 restart  Shift+F5 stop  P pause\n");
}

TEST(PlayMode, ARoomThatDoesNotBuildShowsTheProblems) {
  Driven clock;
  auto ed = twoRoomEditor();
  place(ed->world.rooms[0].doc.room, "gate", 3.0f, 3.0f);
  ed->windows.showProblems = false;
  edPlayStart(*ed, 0, 0.0f, 0.0f, true);
  EXPECT_FALSE(ed->play.room);
  EXPECT_EQ(ed->status, "cannot play: the room does not build (see Problems)");
  EXPECT_TRUE(ed->windows.showProblems);
}

TEST(PlayMode, StartingPlaysTheUnsavedRoomAndClosesADragOnTheRoomLeft) {
  Driven clock;
  auto ed = twoRoomEditor();
  edPlayStart(*ed, 0, 0.0f, 0.0f, true);
  const int before = kestu_room_entity_count(ed->play.room.get());
  ed->world.current = 1;
  Document& b = ed->world.rooms[1].doc;
  b.beginDrag();
  ed->canvas.drag = kDragMove;
  ed->canvas.selection.push_back(Ref{kCollStatics, 0});
  place(ed->world.rooms[0].doc.room, "crate", 5.0f, 3.0f);  // not saved
  edPlayStart(*ed, 0, 0.0f, 0.0f, true);
  EXPECT_EQ(kestu_room_entity_count(ed->play.room.get()), before + 1);
  EXPECT_FALSE(b.dragging);
  EXPECT_EQ(ed->canvas.drag, kDragNone);
  EXPECT_TRUE(ed->canvas.selection.empty());
  EXPECT_EQ(ed->world.current, 0);
}

TEST(PlayMode, KeysSteerOnlyWhileTheyArePlayInput) {
  float moved[2];
  for (int keyboard = 0; keyboard < 2; ++keyboard) {
    Driven clock;
    auto ed = twoRooms();
    clock.keys[SDL_SCANCODE_A] = clock.keys[SDL_SCANCODE_D] = 1;  // right wins
    start(*ed, 0, -10.0f, 1.0f, false);
    for (int f = 0; f < 60; ++f) {
      clock.now += 16 * kMs;
      edtest::playFrame(*ed, clock.now, keyboard == 1);
    }
    moved[keyboard] = ed->play.playerX + 10.0f;
  }
  EXPECT_NEAR(moved[0], 0.0f, 0.01f) << "a text field takes the keys: the player stands";
  EXPECT_GT(moved[1], 2.0f);
}

TEST(PlayMode, DoorsToMissingRoomsOrDoorsAreReported) {
  struct Case {
    const char* to;
    uint32_t door;
    std::string status;
    int played;
  };
  const Case cases[] = {
      {"zz", 1, "the door leads to 'zz', which is not in the world", 0},
      {"b", 9, "through door 1 of a into b (its door does not exist: at the spawn point)", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    Driven clock;
    auto ed = twoRooms();
    kestu_door_desc& door = ed->world.rooms[0].doc.room.doors[0];
    kestu_text_set(door.to, KESTU_ROOM_NAME_SIZE, c.to);
    door.door = c.door;
    start(*ed, 0, 0.0f, 0.0f, true);
    clock.frames(*ed, 320);
    clock.keys[SDL_SCANCODE_E] = 1;
    clock.frames(*ed, 32);
    clock.keys[SDL_SCANCODE_E] = 0;
    EXPECT_EQ(ed->status, c.status);
    EXPECT_EQ(ed->play.index, c.played);
    ASSERT_TRUE(ed->play.room) << "play goes on";
    clock.frames(*ed, 320);
    if (c.played == 1) {
      EXPECT_NEAR(ed->play.playerX, 0.0f, 0.01f) << "at b's spawn point";
    }
  }
}

TEST(PlayMode, ALeverOrButtonWithinReachShowsItsHint) {
  Driven clock;
  auto ed = twoRooms();
  place(ed->world.rooms[0].doc.room, "lever", 10.0f, 0.5f, 0.3f, 0.3f);
  place(ed->world.rooms[0].doc.room, "button", 14.0f, 0.2f, 0.5f, 0.2f);
  start(*ed, 0, 11.0f, 1.0f, false);
  clock.frames(*ed, 320);
  EXPECT_EQ(ed->play.lever, 0);
  EXPECT_EQ(ed->play.hint, "E: pull the lever");
  start(*ed, 0, 13.0f, 1.0f, false);
  clock.frames(*ed, 320);
  EXPECT_EQ(ed->play.lever, 1);
  EXPECT_EQ(ed->play.hint, "E: hold the button");
}

}  // namespace
