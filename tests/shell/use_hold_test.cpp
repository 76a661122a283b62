// Tests of the use button held back after a door, on its own and in a room
// whose door stands under the arriving player.
#include "shell/use_hold.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "game/kestu_game.h"
#include "tests/game/room/room_fixture.h"

namespace {

TEST(UseHoldTest, UseIsHeldBackAfterADoorUntilReleased) {
  struct Step {
    bool door;  // a door was gone through before this input
    uint8_t buttons;
    uint8_t sent;
  };
  const uint8_t use = KESTU_BUTTON_USE, jump = KESTU_BUTTON_JUMP;
  const Step steps[] = {
      {false, use, use},         // before any door: as pressed
      {true, use | jump, jump},  // arrived holding E: left out, the rest goes
      {false, use, 0},           // still held
      {false, 0, 0},             // released
      {false, use, use},         // a fresh press counts
      {true, 0, 0},              // arrived with E up: nothing to hold back
      {false, use, use},
  };
  kestu_use_hold hold = {};
  int i = 0;
  for (const Step& k : steps) {
    if (k.door) kestu_use_hold_door(&hold);
    kestu_input input = {1, k.buttons, 0, 0};
    kestu_use_hold_apply(&hold, &input);
    EXPECT_EQ(input.buttons, k.sent) << "step " << i++;
  }
}

using room_fixture::Tick;

// The door of the new room under the arriving player: holding E through the
// door must not ask for it again, whatever the new room counts as newly
// pressed; a fresh press after letting go does.
TEST(UseHoldTest, EHeldThroughADoorRequestsNoSecondDoor) {
  const std::string text = room_fixture::Flat(
      "\"spawn\": [0, 1], \"doors\": [{\"id\": 4, \"pos\": [0, 1], \"half\": [1, 1.5], \"to\": \"x\", \"door\": 1}], ");
  auto requests_over = [&](bool hold_back, std::initializer_list<uint8_t> buttons) {
    room_fixture::Room arrival = room_fixture::DescRoom(text);
    kestu_use_hold hold = {};
    if (hold_back) kestu_use_hold_door(&hold);
    int requests = 0;
    bool joined = false;
    for (uint8_t b : buttons) {
      kestu_input input = {5, b, 0, 0};
      kestu_use_hold_apply(&hold, &input);
      Tick t(kestu_room_tick(arrival.get()));
      if (!joined) t.Join(5);
      joined = true;
      t.Input(5, input.buttons);
      room_fixture::Step(arrival.get(), t);
      kestu_door_request r[4];
      requests += kestu_room_door_requests(arrival.get(), r, 4);
    }
    return requests;
  };
  const uint8_t e = KESTU_BUTTON_USE;
  EXPECT_EQ(requests_over(false, {e, e, e}), 1) << "the fault: the new room sends the player straight back";
  EXPECT_EQ(requests_over(true, {e, e, e, e}), 0);
  EXPECT_EQ(requests_over(true, {e, e, 0, e}), 1) << "released once, then pressed";
}

}  // namespace
