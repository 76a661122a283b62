/*
 * Tests what the client overlays on the world. It checks the action target found near the player
 * and its prompt, event texts with their scale and fade, the status line, the network-state
 * curtain and the network overlay, and the window and login titles. Rooms come from the room
 * fixture, either built from a JSON description and stepped with joined players, or as an empty
 * scene. Most overlay tests share one `kestu_overlay_frame` from `Frame`, change a few fields
 * between draws, and compare the recorded texts exactly.
 */
#include "client/ui/overlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "draw/sdl/recording_renderer.h"
#include "game/kestu_game.h"
#include "net/netclient.h"
#include "tests/game/room/room_fixture.h"

namespace {

using room_fixture::Room;
using room_fixture::Tick;

// A row of things to act on along flat ground.
constexpr char kRange[] = R"({
  "kestu_room": 2, "name": "range", "spawn": [30, 1.2], "bounds": [-40, -10, 40, 40],
  "statics": [{"shape": "box", "pos": [0, -1], "half": [40, 1]}],
  "doors": [{"id": 1, "pos": [-20, 1.5], "half": [1, 1.5], "to": "hall", "door": 1}],
  "mechanisms": [
    {"kind": "lever", "id": 1, "pos": [-10, 0.2], "half": [0.1, 0.5]},
    {"kind": "button", "id": 2, "pos": [0, 0.3], "half": [0.3, 0.3]}
  ],
  "dynamics": [{"shape": "box", "pos": [10, 0.4], "half": [0.4, 0.4]}],
  "ropes": [{"pos": [20, 5], "length": 4}]
})";

// Builds the range room, joins player 1 at (x, 1.2) with input 0 in tick 0, and steps 20 idle
// ticks before any target is read.
Room RoomWithPlayerAt(float x) {
  Room room = room_fixture::DescRoom(kRange);
  Tick join(0);
  join.Join(1, x, 1.2f).Input(1, 0);
  room_fixture::Step(room.get(), join);
  room_fixture::StepIdle(room.get(), 20);
  return room;
}

bool HasText(const kestu_recording_renderer& r, const std::string& text) {
  for (const kestu_render_call& c : r.calls)
    if (c.op == kestu_render_op::debug_text && c.text == text) return true;
  return false;
}

// Each case puts the player beside one thing in kRange: the door at -20, the lever at -10, the
// button at 0, the box at 10 and the rope at 20. At 30, the spawn point, nothing is in reach.
TEST(ActionTarget, WhatTheUseKeyWouldDoAndItsPrompt) {
  struct Case {
    float x;
    int kind;
    const char* word;
    const char* prompt;
  };
  const Case cases[] = {
      {-20.0f, KESTU_TARGET_DOOR, "DOOR", "E: go to hall"},
      {-9.0f, KESTU_TARGET_LEVER, "PULL", "E: pull the lever"},
      {1.0f, KESTU_TARGET_BUTTON, "PRESS", "E: hold the button"},
      {11.0f, KESTU_TARGET_BOX, "TAKE", "E: pick it up"},
      {20.0f, KESTU_TARGET_ROPE, "ROPE", "E: grab the rope (hold it to catch one in flight)"},
      {30.0f, KESTU_TARGET_NONE, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    Room room = RoomWithPlayerAt(c.x);
    // With both flags false the control is "E", which is why every prompt starts with "E:".
    const kestu_action_target t = kestu_action_target_of(room.get(), 1, false, false);
    EXPECT_EQ(t.kind, c.kind) << c.x;
    // Only a door target carries a door index, here 0 for the room's only door; every other kind
    // has -1.
    EXPECT_EQ(t.door, c.kind == KESTU_TARGET_DOOR ? 0 : -1) << c.x;
    EXPECT_STREQ(t.word, c.word) << c.x;
    kestu_recording_renderer r;
    kestu_draw_prompt(&r, &t, 1280.0f, 720.0f);
    if (c.prompt) {
      EXPECT_TRUE(HasText(r, c.prompt)) << c.x;
    } else {
      // Without a target the prompt draws nothing at all.
      EXPECT_TRUE(r.calls.empty());
    }
  }
}

// The prompt offers what the room lets the player carry: a box of exactly the
// carry mass is taken, a heavier one is not.
TEST(ActionTarget, ABoxOfExactlyTheCarryMassIsOffered) {
  // Half-sizes of 0.5 make a box 1 m on each side, so its mass equals its density. At 2 it equals
  // the carry mass of 2 and is offered; at 2.5 it is not.
  for (const float density : {2.0f, 2.5f}) {
    // A 1 m box: its mass is its density.
    const std::string text = R"({
      "kestu_room": 2, "name": "weigh", "spawn": [0, 1.2], "bounds": [-20, -10, 20, 20],
      "player": {"carry_mass": 2},
      "statics": [{"shape": "box", "pos": [0, -1], "half": [20, 1]}],
      "dynamics": [{"shape": "box", "pos": [1, 0.5], "half": [0.5, 0.5], "density": )" +
                             std::to_string(density) + "}]}";
    Room room = room_fixture::DescRoom(text);
    Tick join(0);
    join.Join(1, 0.0f, 1.2f).Input(1, 0);
    room_fixture::Step(room.get(), join);
    room_fixture::StepIdle(room.get(), 20);
    const kestu_action_target t = kestu_action_target_of(room.get(), 1, false, false);
    EXPECT_EQ(t.kind, density == 2.0f ? KESTU_TARGET_BOX : KESTU_TARGET_NONE) << density;
  }
}

// The two flags choose the control's name: false, true gives "X"; true, true gives "minor action";
// false, false gives "E".
TEST(ActionTarget, TheControlNameFollowsTheDevice) {
  Room room = RoomWithPlayerAt(-20.0f);
  EXPECT_STREQ(kestu_action_target_of(room.get(), 1, false, true).control, "X");
  EXPECT_STREQ(kestu_action_target_of(room.get(), 1, true, true).control, "minor action");
  EXPECT_STREQ(kestu_action_target_of(room.get(), 1, false, false).control, "E");
  // Player 7 never joined this room, so there is no character to find a target for.
  EXPECT_EQ(kestu_action_target_of(room.get(), 7, false, false).kind, KESTU_TARGET_NONE) << "no own character";
  Room scene = room_fixture::SceneRoom("pile", 0);
  // A scene room is built without a JSON description, and no target is found in it.
  EXPECT_EQ(kestu_action_target_of(scene.get(), 1, false, false).kind, KESTU_TARGET_NONE) << "no description";
}

// The cases cover kinds 1 to 7. Some kinds show only for the player's own events (kinds 5 and 6)
// and some change text when own (kind 4). Ages of 1.3 and -0.1 are not shown. Alpha is still 1 at
// 0.8 s, 0.5 at 1.0 s, and 0 at 1.2 s for a text that is still shown. Kind 7 is never shown.
TEST(EventTexts, TextScaleAndFade) {
  struct Case {
    uint8_t kind;
    uint32_t amount;
    bool own;
    float age;
    const char* text;  // null: not shown
    float scale;
    float alpha;
  };
  const Case cases[] = {
      {1, 12, false, 0.0f, "12", 2.0f, 1.0f},      {2, 30, false, 0.5f, "30!", 3.0f, 1.0f},
      {3, 0, false, 0.8f, "miss", 2.0f, 1.0f},     {3, 4, false, 1.0f, "(4)", 2.0f, 0.5f},
      {4, 0, true, 0.1f, "YOU DIED", 4.0f, 1.0f},  {4, 0, false, 0.1f, "dead", 2.0f, 1.0f},
      {5, 7, true, 0.1f, "LEVEL 7", 3.0f, 1.0f},   {5, 7, false, 0.1f, nullptr, 0.0f, 0.0f},
      {6, 150, true, 1.2f, "+150 xp", 2.0f, 0.0f}, {6, 150, false, 0.1f, nullptr, 0.0f, 0.0f},
      {1, 12, false, 1.3f, nullptr, 0.0f, 0.0f},   {1, 12, false, -0.1f, nullptr, 0.0f, 0.0f},
      {7, 1, true, 0.1f, nullptr, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    kestu_event_look look;
    // `look` is left uninitialised and is read only when the call returns true.
    const bool shown = kestu_event_look_of(c.kind, c.amount, c.own, c.age, &look);
    EXPECT_EQ(shown, c.text != nullptr) << int(c.kind) << " at " << c.age;
    if (!shown) continue;
    EXPECT_STREQ(look.text, c.text);
    EXPECT_EQ(look.scale, c.scale) << c.text;
    EXPECT_NEAR(look.color.a, c.alpha, 1e-5f) << c.text;
  }
}

// Every text the drawing made, in order.
std::vector<std::string> Texts(const kestu_recording_renderer& r) {
  std::vector<std::string> texts;
  for (const kestu_render_call& c : r.calls)
    if (c.op == kestu_render_op::debug_text) texts.push_back(c.text);
  return texts;
}

// An offline, unpaused frame for the "pile" scene at 1280x720, with the clock at 10 s; the tests
// set the other fields they need.
kestu_overlay_frame Frame(const kestu_room* room, const kestu_netclient_stats* stats, const kestu_predict_stats* p) {
  kestu_overlay_frame f{};
  f.room = room;
  f.stats = stats;
  f.prediction = p;
  f.scene = "pile";
  f.scene_count = 0;
  f.width = 1280.0f;
  f.height = 720.0f;
  f.now_ns = 10000000000ull;
  return f;
}

TEST(Overlays, StatusLineOfflineAndOnline) {
  Room room = room_fixture::SceneRoom("pile", 0);
  kestu_netclient_stats stats{};
  kestu_predict_stats p{};
  kestu_overlay_frame f = Frame(room.get(), &stats, &p);
  f.paused = true;
  kestu_recording_renderer r;
  kestu_draw_status_line(&r, &f);
  // The empty scene has tick 0 and no entities; " [paused]" is appended only while paused.
  EXPECT_TRUE(HasText(r, "pile 0  local   tick 0   entities 0 awake 0  [paused]"));
  EXPECT_TRUE(HasText(r, std::string("kestu ") + kestu_version_short()));
  f.paused = false;
  kestu_recording_renderer running;
  kestu_draw_status_line(&running, &f);
  EXPECT_TRUE(HasText(running, "pile 0  local   tick 0   entities 0 awake 0"));
  ASSERT_FALSE(r.draws().empty());
  EXPECT_EQ(r.draws()[0].op, kestu_render_op::fill_rect);
  // The first draw is the line's background fill, 22 px high.
  EXPECT_EQ(r.draws()[0].points[1].y, 22.0f) << "a bar 22 pixels high";

  // Online the player is named by its number in the room, not by the
  // server's id for it; without a room there is nothing of one to show.
  f.online = true;
  Tick join(0);
  // The players join with server ids 40 and 65; id 65 joined second, so the line names it "player
  // 2", out of 8 places.
  join.Join(40).Join(65);
  room_fixture::Step(room.get(), join);
  stats.player = 65;
  stats.room_index = 2;
  stats.room_count = 3;
  f.prediction_on = true;
  kestu_recording_renderer o;
  kestu_draw_status_line(&o, &f);
  EXPECT_TRUE(HasText(o, "-  (room 2 of 3)   players 2/8   you are player 2   prediction ON"));
  f.own_name = "Tester";
  f.prediction_on = false;
  kestu_recording_renderer n;
  kestu_draw_status_line(&n, &f);
  EXPECT_TRUE(HasText(n, "-  (room 2 of 3)   players 2/8   you are Tester   prediction off"));
  f.room = nullptr;
  kestu_recording_renderer waiting;
  kestu_draw_status_line(&waiting, &f);
  // With no room, only the version text is drawn.
  EXPECT_EQ(Texts(waiting), std::vector<std::string>({std::string("kestu ") + kestu_version_short()}));
}

TEST(Overlays, CurtainByStateAndNetworkOverlay) {
  kestu_netclient_stats stats{};
  kestu_predict_stats p{};
  kestu_overlay_frame f = Frame(nullptr, &stats, &p);
  f.online = true;
  // Each state's curtain shows its own lines and none of the others'; a
  // session that waits for the server says so with the seconds.
  const std::string closed = "the relay closed the connection: trying again in 1.8 s";
  const std::string unanswered = "nothing answers on the relay's port: trying again in 1.8 s";
  const std::string waiting = "waiting for the server's answer: 4 s";
  struct Case {
    uint32_t state;
    uint64_t transfers;
    uint32_t chunks;
    uint32_t retry_ms;
    uint8_t relay_closed;
    uint64_t waited_ms;  // in the state
    int32_t login_result;
    std::vector<std::string> texts;
  };
  // Seen across the cases: the wait line appears after 2.5 s, 4 s, 4.999 s and 9 s in a state, but
  // not after 999 ms or in syncing. Wait seconds are truncated, so 4999 ms reads 4 s. A 1750 ms
  // retry reads 1.8 s, with one wording when the relay closed the connection and another when it
  // did not. A login result of 1 replaces the wait line with the logged-in-elsewhere line. "room
  // state" shows chunks_held out of chunks only when chunks is nonzero. While syncing, a nonzero
  // transfer count changes the heading to the door text.
  const Case cases[] = {
      {KESTU_NET_CONNECTING, 0, 0, 0, 0, 0, 0, {"connecting..."}},
      {KESTU_NET_CONNECTING, 1, 9, 0, 0, 999, 0, {"connecting..."}},
      {KESTU_NET_CONNECTING, 0, 0, 1750, 1, 4999, 0, {"connecting...", waiting, closed}},
      {KESTU_NET_LOGGING_IN, 0, 0, 0, 0, 4000, 0, {"logging in...", waiting}},
      {KESTU_NET_LOGGING_IN, 0, 0, 1750, 0, 0, 0, {"logging in...", unanswered}},
      {KESTU_NET_LOGGING_IN,
       0,
       0,
       0,
       0,
       2500,
       1,
       {"logging in...", "the character is still logged in elsewhere: still asking after 2 s"}},
      {KESTU_NET_RESUMING, 1, 9, 0, 0, 9000, 0, {"reconnecting...", "waiting for the server's answer: 9 s"}},
      {KESTU_NET_RESUMING, 0, 0, 0, 0, 999, 0, {"reconnecting..."}},
      {KESTU_NET_SYNCING, 0, 0, 0, 0, 5000, 0, {"entering the room..."}},
      {KESTU_NET_SYNCING, 0, 9, 0, 0, 0, 0, {"entering the room...", "room state 4 / 9"}},
      {KESTU_NET_SYNCING, 1, 9, 1750, 1, 0, 0, {"going through the door...", "room state 4 / 9", closed}},
  };
  for (const Case& c : cases) {
    stats.state = c.state;
    stats.transfers = c.transfers;
    stats.chunks = c.chunks;
    stats.chunks_held = 4;
    stats.relay_retry_ms = c.retry_ms;
    stats.relay_closed = c.relay_closed;
    stats.login_result = c.login_result;
    // Moves the state's start back from now by the case's wait in milliseconds.
    f.state_since_ns = f.now_ns - c.waited_ms * 1000000ull;
    kestu_recording_renderer r;
    kestu_draw_curtain(&r, &f);
    EXPECT_EQ(Texts(r), c.texts) << "state " << c.state << " transfers " << c.transfers << " chunks " << c.chunks;
    // 0.75 of 255 is 191.25, drawn as alpha 191.
    EXPECT_EQ(r.draws()[0].color, (kestu_rgba{0, 0, 0, 191})) << "alpha 0.75";
    // The lines stand one under the other, the wait at twice the size.
    float bottom = 0.0f;
    for (const kestu_render_call& call : r.calls) {
      if (call.op != kestu_render_op::debug_text) continue;
      EXPECT_GE(call.points.at(0).y, bottom) << call.text;
      bottom = call.points.at(0).y + (call.text.rfind("waiting", 0) == 0 ? 16.0f : 8.0f);
    }
  }
  f.state_since_ns = 0;
  stats = {};
  f.online = false;
  kestu_recording_renderer offline;
  kestu_draw_curtain(&offline, &f);
  EXPECT_TRUE(offline.calls.empty()) << "no curtain over a local room";
  f.online = true;

  // The fade is timed from running_since_ns. After 200 ms the alpha is 96, which is 0.375 of 255
  // (95.625) rounded. After 500 ms nothing is drawn.
  stats.state = 2;
  f.running_since_ns = f.now_ns - 200000000;  // halfway through the fade
  kestu_recording_renderer fading;
  kestu_draw_curtain(&fading, &f);
  ASSERT_EQ(fading.draws().size(), 1u);
  EXPECT_EQ(fading.draws()[0].color.a, 96) << "0.375 of alpha";
  f.running_since_ns = f.now_ns - 500000000;
  kestu_recording_renderer gone;
  kestu_draw_curtain(&gone, &f);
  EXPECT_TRUE(gone.draws().empty());

  kestu_overlay_rates rates{};
  f.show_network = true;
  f.fps = 59.6f;
  f.ms_per_frame = 16.8f;
  kestu_recording_renderer net;
  kestu_draw_network(&net, &f, &rates);
  EXPECT_TRUE(HasText(net, "running  room 0/0  player 0  carrier udp"));
  // 59.6 fps is printed rounded to 60.
  EXPECT_TRUE(HasText(net, "render 60 fps (cap 60)  frame 16.8 ms"));
  // The overlay needs both show_network and online; each run clears one of them, and nothing is
  // drawn.
  for (const bool online : {true, false}) {
    f.show_network = !online;
    f.online = online;
    kestu_recording_renderer hidden;
    kestu_draw_network(&hidden, &f, &rates);
    EXPECT_TRUE(hidden.calls.empty()) << (online ? "not asked for" : "offline");
  }
}

TEST(Overlays, WindowTitles) {
  Room room = room_fixture::SceneRoom("pile", 0);
  const std::string kestu = std::string("kestu ") + kestu_version_short();
  kestu_netclient_stats stats{};
  stats.chunks = 9;
  stats.chunks_held = 2;
  char title[KESTU_TITLE_BYTES];
  struct Case {
    uint32_t state;
    int64_t wait_s;
    std::string title;
  };
  // Without a room the title says what the curtain says.
  const Case waits[] = {
      {KESTU_NET_SYNCING, -1, kestu + "  syncing  snapshot 2/9 chunks"},
      {KESTU_NET_LOGGING_IN, 4, kestu + "  logging in  waiting for the server's answer: 4 s"},
      {KESTU_NET_CONNECTING, 0, kestu + "  connecting"},
      {KESTU_NET_RESUMING, -1, kestu + "  reconnecting"},
  };
  for (const Case& c : waits) {
    stats.state = c.state;
    kestu_window_title(title, sizeof title, nullptr, true, &stats, "pile", 0, false, c.wait_s);
    EXPECT_EQ(std::string(title), c.title);
  }
  // Offline with a room, the title carries the tick and the room hash as 16 hex digits, with
  // "[paused]" last because of the paused flag.
  kestu_window_title(title, sizeof title, room.get(), false, &stats, "pile", 0, true, -1);
  // 16 hex digits and the terminating zero.
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(kestu_room_hash(room.get())));
  EXPECT_EQ(std::string(title), kestu + "  pile 0  tick 0  hash " + hash + "  entities 0 awake 0  [paused]");

  // In a room the player is its number there, whatever id the server gave it,
  // and a lost server's wait follows the state as it does without a room.
  Tick join(0);
  join.Join(40).Join(65);
  // One step from tick 0 makes the tick 1 seen in these titles. Server id 65 is again the second
  // player, and id 7 is not in the room, so it shows as "-".
  room_fixture::Step(room.get(), join);
  stats.room_index = 1;
  stats.room_count = 2;
  const struct {
    uint32_t state;
    uint32_t player;
    int64_t wait_s;
    std::string title;
  } in_room[] = {
      {KESTU_NET_RUNNING, 65, -1, kestu + "  running  room 1/2  player 2  tick 1  rtt 0 ms  mismatches 0  transfers 0"},
      {KESTU_NET_RUNNING, 7, -1, kestu + "  running  room 1/2  player -  tick 1  rtt 0 ms  mismatches 0  transfers 0"},
      {KESTU_NET_RESUMING, 65, 3,
       kestu +
           "  reconnecting  waiting for the server's answer: 3 s  room 1/2  player 2  tick 1  rtt 0 ms  mismatches 0"
           "  transfers 0"},
  };
  for (const auto& c : in_room) {
    stats.state = c.state;
    stats.player = c.player;
    // While resuming, the wait of 3 s is placed right after the state word, ahead of the room's
    // figures.
    kestu_window_title(title, sizeof title, room.get(), true, &stats, "pile", 0, false, c.wait_s);
    EXPECT_EQ(std::string(title), c.title);
  }
  // The login screen shows no room: after a logout it names the server, after a failure it says so.
  kestu_login_title(title, sizeof title, "127.0.0.1:5019", false);
  EXPECT_EQ(std::string(title), kestu + "  login  127.0.0.1:5019");
  kestu_login_title(title, sizeof title, "127.0.0.1:5019", true);
  EXPECT_EQ(std::string(title), kestu + "  connection failed  127.0.0.1:5019");
}

}  // namespace
