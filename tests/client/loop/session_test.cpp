// The frame loop's sessions against the test game server on loopback: the
// login screen opens them, the game interface acts in them, a logout ends
// them. Frames run on the real clock; every wait has a limit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/kestu_client.h"
#include "draw/sdl/recording_renderer.h"
#include "game/foundation/version.h"
#include "net/clock.h"
#include "shell/clock.h"
#include "tests/net/testserver_process.h"

namespace {

struct OnlineClient {
  std::unique_ptr<kestu_client_app> app = std::make_unique<kestu_client_app>();
  int status = -1;
  std::string prefs;                             // the client's data folder, removed with it
  kestu_recording_renderer* recorder = nullptr;  // owned by the app once recording
  uint64_t driven_ns = 0;
  bool driven = false;
  bool drives_transport = false;

  explicit OnlineClient(uint16_t port) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    prefs = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/kestu_session_" +
            std::to_string(getpid());
    std::system(("rm -rf '" + prefs + "'").c_str());
    setenv("XDG_DATA_HOME", prefs.c_str(), 1);
    std::vector<std::string> args = {"kestu_client", "--connect", "127.0.0.1:" + std::to_string(port)};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    status = kestu_client_start(app.get(), int(args.size()), argv.data());
  }
  ~OnlineClient() {
    if (status < 0) kestu_client_stop(app.get());
    kestu_sdl_clock_drive(nullptr);
    if (drives_transport) kestu_net_set_time_source(nullptr, nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(prefs, ignored);
  }

  // Runs frames until the condition holds; false after the limit.
  bool RunUntil(const std::function<bool()>& done, int seconds = 15) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (!Frame()) return false;
      if (done()) return true;
    }
    return false;
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }
  bool Frame() {
    if (recorder) recorder->calls.clear();
    return kestu_client_frame(app.get());
  }

  // From now on every frame is drawn into a recording, which holds the last frame's calls.
  void Record() {
    delete app->renderer;
    recorder = new kestu_recording_renderer;
    app->renderer = recorder;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const kestu_render_call& c : recorder->calls)
      if (c.op == kestu_render_op::debug_text) texts.push_back(c.text);
    return texts;
  }
  bool Shows(const std::string& start) const {
    for (const std::string& t : Texts())
      if (t.rfind(start, 0) == 0) return true;
    return false;
  }

  // From now on the client's clock is driven, starting this much past the present.
  void JumpClock(uint64_t ns) {
    if (!driven) {
      driven_ns = kestu_sdl_ticks_ns();
      kestu_sdl_clock_drive(&driven_ns);
      driven = true;
    }
    driven_ns += ns;
  }
  // From now on the transport reads the driven clock too, and every frame
  // moves both on by its own length instead of sleeping: the waits of a
  // session that is not yet open pass without the wall clock.
  void DriveBothClocks() {
    JumpClock(0);
    kestu_net_set_time_source([](void* now) { return *static_cast<uint64_t*>(now); }, &driven_ns);
    drives_transport = true;
  }
  bool Running() const { return app->net && app->stats.state == KESTU_NET_RUNNING; }
  uint32_t State() const { return app->net ? app->stats.state : 0; }
  std::string Title() const { return SDL_GetWindowTitle(app->window); }
  bool HasStatus() const {
    kestu_game_status s;
    return app->net && kestu_netclient_game_status(app->net, &s);
  }

  void Type(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, text, sizeof e.text.text - 1);
    SDL_PushEvent(&e);
  }
  void Key(SDL_Keycode key) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    SDL_PushEvent(&e);
  }
  void Click(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
  }
};

// Standard output held from here until taken, and given back also when an
// assertion ends the test first.
struct CapturedOutput {
  bool taken = false;
  CapturedOutput() { testing::internal::CaptureStdout(); }
  ~CapturedOutput() {
    if (!taken) testing::internal::GetCapturedStdout();
  }
  std::string Take() {
    taken = true;
    return testing::internal::GetCapturedStdout();
  }
};

TEST(ClientSession, ATypedNameAndEnterLogIn) {
  kestu_test::TestServerProcess server({"--scene", "pile", "--count", "0"});
  ASSERT_NE(server.port(), 0);
  OnlineClient c(server.port());
  ASSERT_EQ(c.status, -1);
  EXPECT_TRUE(c.app->login.shown);
  c.Type("Tester");
  c.Key(SDLK_RETURN);
  EXPECT_TRUE(c.RunUntil([&] { return c.Running(); }));
  EXPECT_TRUE(server.WaitFor("LOGIN name=\"Tester\" flags=0x00 result=0", 1000));
}

// While it waits the window counts the seconds; its failure screen says what
// the terminal says, and what was seen: nothing on the port says that nothing
// answers on the relay's port, as the wait did; a server whose relay carried
// the client's datagrams and never answered them, under the development key,
// is named as one with another key. The title follows each screen. The
// clocks are driven, so the 20 s of waiting pass in frames.
TEST(ClientSession, TheFailureScreenSaysWhatWasSeen) {
  const std::string text = "another development server's text, 54 characters long!";
  ASSERT_EQ(text.size(), 54u);
  kestu_test::TestServerProcess other({"--scene", "pile", "--count", "0", "--development-key", text});
  ASSERT_NE(other.port(), 0);
  struct Case {
    uint16_t port;
    std::string message;
  };
  const Case cases[] = {
      {9, "nothing answers on the relay's port"},
      {other.port(),
       "no answer from the server\n"
       "a server started with another --development-key does not answer: give the client the same text"},
  };
  const std::string kestu = std::string("kestu ") + kestu_version_short();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.port);
    const std::string server = "127.0.0.1:" + std::to_string(k.port);
    OnlineClient c(k.port);
    ASSERT_EQ(c.status, -1);
    c.DriveBothClocks();
    c.Frames(1);
    EXPECT_EQ(c.Title(), kestu + "  login  " + server);
    c.Type("Tester");
    c.Key(SDLK_RETURN);
    EXPECT_TRUE(
        c.RunUntil([&] { return c.Title() == kestu + "  logging in  waiting for the server's answer: 3 s"; }, 5));
    EXPECT_TRUE(c.RunUntil([&] { return c.app->net == nullptr && c.app->login.message[0] != '\0'; }, 20));
    EXPECT_EQ(std::string(c.app->login.message), k.message);
    EXPECT_EQ(c.Title(), kestu + "  connection failed  " + server);
  }
}

// Before a room there is no character: the menu offers CANCEL alone, which
// ends the wait and leads back to the login screen.
TEST(ClientSession, TheMenuBeforeARoomCancelsTheWait) {
  kestu_test::TestServerProcess server({"--scene", "pile", "--count", "0", "--no-welcome"});
  ASSERT_NE(server.port(), 0);
  OnlineClient c(server.port());
  c.Record();
  c.Type("Tester");
  c.Key(SDLK_RETURN);
  ASSERT_TRUE(c.RunUntil([&] { return c.app->net != nullptr && server.Count("LOGIN ") > 0; }, 5));
  c.Key(SDLK_i);  // no character panel to open
  c.Key(SDLK_ESCAPE);
  c.Frames(2);
  EXPECT_EQ(c.app->ui.panel, 0);
  EXPECT_EQ(c.app->ui.menu, 1);
  EXPECT_TRUE(c.Shows("CANCEL")) << testing::PrintToString(c.Texts());
  EXPECT_FALSE(c.Shows("LOGOUT")) << testing::PrintToString(c.Texts());
  EXPECT_FALSE(c.Shows("CHARACTER")) << testing::PrintToString(c.Texts());
  c.Click(30, 100);  // CANCEL, where the menu's first button is
  EXPECT_TRUE(c.RunUntil([&] { return c.app->login.shown != 0; }, 5));
  EXPECT_STREQ(c.app->login.message, "cancelled before entering a room");
  EXPECT_EQ(c.app->net, nullptr);
}

TEST(ClientSession, AVocationClickThenEnterCreates) {
  kestu_test::TestServerProcess server({"--scene", "pile", "--count", "0"});
  ASSERT_NE(server.port(), 0);
  OnlineClient c(server.port());
  c.Frames(1);
  c.Click(490, 430);  // the second vocation button: magician
  c.Type("Mage");
  c.Key(SDLK_RETURN);
  EXPECT_TRUE(c.RunUntil([&] { return c.Running(); }));
  EXPECT_TRUE(server.WaitFor("LOGIN name=\"Mage\" flags=0x21 result=0", 1000)) << "1 + 16 x magician";
}

TEST(ClientSession, PanelClicksReachTheServerAndLogoutEndsTheSession) {
  kestu_test::TestServerProcess server({"--scene", "pile", "--count", "0"});
  ASSERT_NE(server.port(), 0);
  OnlineClient c(server.port());
  c.Type("Tester");
  c.Key(SDLK_RETURN);
  ASSERT_TRUE(c.RunUntil([&] { return c.Running() && c.HasStatus(); }));
  const std::string kestu = std::string("kestu ") + kestu_version_short();
  EXPECT_TRUE(c.RunUntil([&] { return c.Title().rfind(kestu + "  running  room 1/2  player ", 0) == 0; }, 2))
      << c.Title();

  c.Click(30, 260);  // CHARACTER
  c.Frames(1);
  EXPECT_EQ(c.app->ui.panel, 1);
  c.Click(700, 162);  // "+" of Life: the test server's STATUS has points to place
  EXPECT_TRUE(c.RunUntil([&] { return server.Count("ACTION player=") > 0; }, 5));
  std::string action;
  ASSERT_TRUE(server.WaitFor("ACTION player=", 100, &action));
  EXPECT_NE(action.find("kind=1 value=0"), std::string::npos) << action;

  c.Click(30, 50);  // MENU
  c.Frames(1);
  c.Click(30, 160);  // LOGOUT
  EXPECT_TRUE(c.RunUntil([&] { return c.app->login.shown != 0; }, 5));
  EXPECT_STREQ(c.app->login.message, "logged out");
  EXPECT_EQ(c.Title(), kestu + "  login  127.0.0.1:" + std::to_string(server.port())) << "no room's tick after it";
  EXPECT_EQ(c.app->net, nullptr);
  EXPECT_TRUE(server.WaitFor("BYE player=", 2000));
}

// A server lost in the game: the old room stays while the client asks to be
// heard again, counting the seconds as a login does; when it gives up and
// logs in anew, nothing of that room is left on screen.
TEST(ClientSession, ALostServersWaitsAreCountedAndLeaveNoRoomBehind) {
  kestu_test::TestServerProcess server({"--scene", "pile", "--count", "0"});
  ASSERT_NE(server.port(), 0);
  OnlineClient c(server.port());
  c.Record();
  c.Type("Tester");
  c.Key(SDLK_RETURN);
  // Its player placed in its copy of the room too, which a slow machine reaches some ticks after the bars.
  ASSERT_TRUE(
      c.RunUntil([&] { return c.Running() && c.HasStatus() && c.Title().find("  player 1  ") != std::string::npos; }));
  c.Frames(1);
  EXPECT_TRUE(c.Shows("HP ")) << "the character's bars in the room";
  server.Stop();
  c.Frames(1);  // takes what the server sent before it stopped
  CapturedOutput console;

  const std::string kestu = std::string("kestu ") + kestu_version_short();
  const uint64_t s = 1000000000;
  c.JumpClock(3 * s + s / 2);  // past the silence that starts a resume
  c.Frames(1);
  ASSERT_EQ(c.State(), uint32_t(KESTU_NET_RESUMING));
  c.JumpClock(2 * s);
  c.Frames(1);
  EXPECT_TRUE(c.Shows("reconnecting...")) << testing::PrintToString(c.Texts());
  EXPECT_TRUE(c.Shows("waiting for the server's answer: 2 s")) << testing::PrintToString(c.Texts());
  EXPECT_TRUE(c.Shows("HP ")) << "the room is still there";
  EXPECT_EQ(
      c.Title().rfind(kestu + "  reconnecting  waiting for the server's answer: 2 s  room 1/2  player 1  tick ", 0), 0u)
      << c.Title();

  c.JumpClock(28 * s);  // the last packet is more than 30 s old: the session starts over
  c.Frames(1);
  ASSERT_EQ(c.State(), uint32_t(KESTU_NET_LOGGING_IN));
  c.JumpClock(4 * s);
  c.Frames(1);
  const std::vector<std::string> texts = c.Texts();
  EXPECT_TRUE(c.Shows("logging in...")) << testing::PrintToString(texts);
  EXPECT_TRUE(c.Shows("waiting for the server's answer: 4 s")) << testing::PrintToString(texts);
  EXPECT_FALSE(c.Shows("HP ")) << "no bars of the lost room: " << testing::PrintToString(texts);
  for (const std::string& t : texts) EXPECT_EQ(t.find("(room"), std::string::npos) << "no room's status line: " << t;
  EXPECT_EQ(c.Title(), kestu + "  logging in  waiting for the server's answer: 4 s");
  // The console said each step once, though every frame saw the wait,
  // counted from the server's last word, 33.5 s before.
  EXPECT_EQ(console.Take(),
            "reconnecting: the server went silent in room 1\n"
            "gave up reconnecting after 33 s: logging in again\n");
}

}  // namespace
