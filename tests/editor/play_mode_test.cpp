// Play mode with a driven clock and injected keys: pacing, pause, stalls,
// doors into other rooms and the content hash it reports.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>

#include "draw/sdl/clock.h"
#include "draw/sdl/devices.h"
#include "editor/play/play_mode.h"
#include "editor_test_support.h"
#include "game/kestu_game.h"

namespace {

using edtest::emptyRoom;
using edtest::place;

constexpr uint64_t kMs = 1000000;

struct Driven {
  uint64_t now = 5000 * kMs;
  uint8_t keys[SDL_NUM_SCANCODES] = {};
  Driven() {
    kestu_sdl_clock_drive(&now);
    kestu_sdl_keyboard_inject(keys);
  }
  ~Driven() {
    kestu_sdl_clock_drive(nullptr);
    kestu_sdl_keyboard_inject(nullptr);
  }
  void frames(Editor& ed, uint64_t ms, uint64_t every = 16) {
    for (uint64_t t = 0; t < ms; t += every) {
      now += every * kMs;
      edPlayFrame(ed, now, true);
    }
  }
};

// Rooms a and b, each with door 1 at its spawn point leading to the other.
std::unique_ptr<Editor> twoRooms() {
  auto a = emptyRoom();
  edEmptyRoom(*a, "a");
  Ref d = place(*a, "door", 0.0f, 1.5f, 1.5f, 1.5f);
  kestu_text_set(a->doors[d.index].to, KESTU_ROOM_NAME_SIZE, "b");
  auto ed = edtest::editorWith(*a, "a");
  auto b = emptyRoom();
  edEmptyRoom(*b, "b");
  d = place(*b, "door", 10.0f, 1.5f);
  kestu_text_set(b->doors[d.index].to, KESTU_ROOM_NAME_SIZE, "a");
  EdRoom rb;
  rb.name = "b";
  rb.loaded = true;
  rb.doc.reset(*b);
  ed->world.rooms.push_back(std::move(rb));
  return ed;
}

uint64_t tick(const Editor& ed) { return kestu_room_tick(ed.playRoom.get()); }

TEST(PlayMode, TicksFollowTheClockPausesAndStalls) {
  Driven clock;
  auto ed = twoRooms();
  edPlayStart(*ed, 0, 0.0f, 0.0f, true);
  ASSERT_TRUE(ed->playRoom);
  clock.frames(*ed, 1000);
  EXPECT_EQ(tick(*ed), 60u);
  edPauseToggle(*ed);
  clock.frames(*ed, 1000);
  edPauseToggle(*ed);
  EXPECT_EQ(tick(*ed), 60u);
  clock.frames(*ed, 500, 500);
  EXPECT_EQ(tick(*ed), 68u) << "a stall steps at most 8 ticks in a frame";
  clock.frames(*ed, 16);
  EXPECT_EQ(tick(*ed), 76u);
  edPlayStop(*ed);
  EXPECT_FALSE(ed->playRoom);
  EXPECT_EQ(ed->status, "stopped");
}

TEST(PlayMode, TheStatusHashIsTheSavedFilesRoom) {
  Driven clock;
  auto ed = twoRooms();
  edPlayStart(*ed, 0, 0.0f, 0.0f, true);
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
  auto ed = twoRooms();
  edPlayStart(*ed, 0, 0.0f, 0.0f, true);
  clock.frames(*ed, 500);
  EXPECT_EQ(ed->playDoor, 0);
  EXPECT_EQ(ed->playHint, "E: go to b");
  clock.keys[SDL_SCANCODE_E] = 1;
  clock.frames(*ed, 32);
  clock.keys[SDL_SCANCODE_E] = 0;
  EXPECT_EQ(ed->status, "through door 1 of a into b");
  EXPECT_EQ(ed->playIndex, 1);
  EXPECT_EQ(ed->current, 1);
  EXPECT_EQ(ed->playName, "b");
}

TEST(PlayMode, ARoomThatDoesNotBuildShowsTheProblems) {
  Driven clock;
  auto ed = twoRooms();
  place(ed->world.rooms[0].doc.room, "gate", 3.0f, 3.0f);
  ed->showProblems = false;
  edPlayStart(*ed, 0, 0.0f, 0.0f, true);
  EXPECT_FALSE(ed->playRoom);
  EXPECT_EQ(ed->status, "cannot play: the room does not build (see Problems)");
  EXPECT_TRUE(ed->showProblems);
}

}  // namespace
