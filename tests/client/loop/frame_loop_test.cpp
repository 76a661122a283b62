/*
 * Tests kestu_client_frame on an offline room whose clock the test sets. OfflineClient starts the
 * client from arguments and points the SDL clock at its now field, so each FrameAt sets the time
 * and then runs one frame. The tests check that ticks follow the wall clock at 60 a second with at
 * most 8 per frame, and how pause, a short tap, escape and bad arguments behave. They also check
 * each scene's default and largest counts.
 */
#include "client/loop/frame_loop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "client/kestu_client.h"
#include "shell/clock.h"
#include "shell/devices.h"
#include "game/kestu_game.h"

namespace {

// The clock counts nanoseconds; this is one millisecond.
constexpr uint64_t kMs = 1000000;

// An offline client on the dummy video driver under a clock the test drives.
struct OfflineClient {
  uint64_t now = 1000 * kMs;
  std::unique_ptr<kestu_client_app> app = std::make_unique<kestu_client_app>();
  int status = -1;

  explicit OfflineClient(std::vector<std::string> args) {
    // The dummy driver lets the client open its window without a display.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    // From here on, the client reads time only from now. The destructor unhooks it before now goes
    // away.
    kestu_sdl_clock_drive(&now);
    args.insert(args.begin(), "kestu_client");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // -1 means the client started and frames may run; any other value is the exit status, and only
    // a started client is stopped.
    status = kestu_client_start(app.get(), int(args.size()), argv.data());
  }
  ~OfflineClient() {
    if (status < 0) kestu_client_stop(app.get());
    kestu_sdl_clock_drive(nullptr);
  }

  // One frame starting at the given time.
  bool FrameAt(uint64_t at) {
    now = at;
    return kestu_client_frame(app.get());
  }
  uint64_t Tick() const { return kestu_room_tick(app->local); }
  void Press(SDL_Keycode key) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    SDL_PushEvent(&e);
  }
};

// 50 ms at 60 ticks a second makes 3 ticks. The 300 ms frame would owe 18 more but gets 8, and dt
// is held at 0.1 s.
TEST(FrameLoop, JoinsBeforeTheFirstTickAndKeepsToTheWallClock) {
  OfflineClient c({"--scene", "pile", "--n", "0"});
  ASSERT_EQ(c.status, -1);
  const uint64_t start = c.now;
  c.FrameAt(start + 50 * kMs);  // 3 ticks are due
  EXPECT_EQ(c.Tick(), 3u);
  kestu_entity_id own = 0;
  EXPECT_TRUE(kestu_room_player_entity(c.app->local, 1, &own)) << "player 1 joined on the first tick";

  c.FrameAt(start + 350 * kMs);  // a frame of 300 ms
  EXPECT_FLOAT_EQ(c.app->dt, 0.1f);
  EXPECT_EQ(c.Tick(), 11u) << "at most 8 ticks a frame";
}

// After the pause no wall time is skipped: frames catch up 8 ticks each, 6 to 14 to 22, until they
// reach the tick the start time implies.
TEST(FrameLoop, CatchesUpEightTicksAFrameAfterAPause) {
  OfflineClient c({"--scene", "pile", "--n", "0"});
  const uint64_t start = c.now;
  c.FrameAt(start + 100 * kMs);
  EXPECT_EQ(c.Tick(), 6u);
  c.Press(SDLK_p);
  c.FrameAt(start + 200 * kMs);
  EXPECT_TRUE(c.app->paused);
  EXPECT_EQ(c.Tick(), 6u);
  c.FrameAt(start + 2200 * kMs);
  EXPECT_EQ(c.Tick(), 6u) << "paused";
  c.Press(SDLK_p);
  std::vector<uint64_t> ticks;
  for (int i = 1; i <= 20; ++i) {
    c.FrameAt(start + 2200 * kMs + uint64_t(i) * 16 * kMs);
    ticks.push_back(c.Tick());
  }
  EXPECT_EQ(ticks[0], 14u);
  EXPECT_EQ(ticks[1], 22u);
  // 2520 ms times 60 over 1000 is 151.2, truncated to 151.
  const uint64_t due = (2200 + 20 * 16) * 60 / 1000;
  EXPECT_EQ(ticks.back(), due) << "back on the wall clock";
}

// A tap shorter than a frame: down and up both arrive between two frames, so
// the keyboard state the frame samples shows nothing held.
TEST(FrameLoop, ATapBetweenFramesJumpsOnce) {
  // Every key reads as released, so only the queued events can carry the tap; the injection is
  // cleared at the end.
  const uint8_t nothing_held[SDL_NUM_SCANCODES] = {};
  kestu_sdl_keyboard_inject(nothing_held);
  OfflineClient c({"--scene", "pile", "--n", "0"});
  ASSERT_EQ(c.status, -1);
  uint64_t at = c.now;
  auto grounded = [&] {
    kestu_character ch;
    return kestu_room_player_character(c.app->local, 1, &ch) && ch.grounded;
  };
  // This waits up to 120 frames for the landing, and then 10 more so the player is settled before
  // the tap.
  for (int i = 0; i < 120 && !grounded(); ++i) c.FrameAt(at += 16 * kMs);
  ASSERT_TRUE(grounded()) << "the player stands on the ground";
  for (int i = 0; i < 10; ++i) c.FrameAt(at += 16 * kMs);

  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.scancode = SDL_SCANCODE_SPACE;
  e.key.keysym.sym = SDLK_SPACE;
  SDL_PushEvent(&e);
  // The same event is reused as the key-up, so down and up are both queued before the next frame.
  e.type = SDL_KEYUP;
  SDL_PushEvent(&e);
  int takeoffs = 0;
  bool was = true;
  // Over 150 frames, each change from grounded to airborne counts as one takeoff.
  for (int i = 0; i < 150; ++i) {
    c.FrameAt(at += 16 * kMs);
    const bool now = grounded();
    if (was && !now) ++takeoffs;
    was = now;
  }
  EXPECT_EQ(takeoffs, 1) << "one jump for one tap";
  EXPECT_TRUE(grounded()) << "and back on the ground";
  kestu_sdl_keyboard_inject(nullptr);
}

TEST(FrameLoop, EscQuitsOffline) {
  OfflineClient c({"--scene", "pile", "--n", "0"});
  c.Press(SDLK_ESCAPE);
  EXPECT_FALSE(c.FrameAt(c.now + 16 * kMs));
  EXPECT_EQ(c.app->status, 0);
}

// start returns 2 for an unknown scene, an unknown vocation or a count out of range, 1 for an
// unreadable config file and 0 for --version; none of these runs a frame.
TEST(FrameLoop, ExitsBeforeTheLoop) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"--scene", "nope"}, 2},
      {{"--vocation", "juggler", "--scene", "pile"}, 2},
      {{"--config", "/nonexistent/kestu_client.conf"}, 1},
      {{"--version"}, 0},
      {{"--scene", "pyramid", "--n", "62"}, 2},
      {{"--scene", "pile", "--n", "1921"}, 2},
  };
  for (const Case& k : cases) {
    OfflineClient c(k.args);
    EXPECT_EQ(c.status, k.status) << k.args[0] << " " << k.args.back();
  }
}

// With no --n, pyramid plays 24 and pile 300. The room holds as many entities as
// kestu_scene_listed gives for that scene and count.
TEST(FrameLoop, ScenesPlayTheirDefaultAndLargestCounts) {
  struct Case {
    std::vector<std::string> args;
    int32_t count;
  };
  const Case cases[] = {
      {{"--scene", "pyramid"}, 24},
      {{"--scene", "pyramid", "--n", "61"}, 61},
      {{"--scene", "tumbler", "--n", "1919"}, 1919},
      {{"--scene", "pile"}, 300},
  };
  for (const Case& k : cases) {
    OfflineClient c(k.args);
    ASSERT_EQ(c.status, -1) << k.args.back();
    EXPECT_EQ(c.app->options.count, k.count) << k.args.back();
    EXPECT_EQ(kestu_room_entity_count(c.app->local), kestu_scene_listed(k.args[1].c_str(), k.count));
  }
}

}  // namespace
