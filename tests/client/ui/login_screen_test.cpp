/*
 * Exercises the login screen and a few game interface helpers at a 1280x720 window. Each test
 * starts from a fresh screen made by `Opened`, drives it through `kestu_login_text`,
 * `kestu_login_key`, `kestu_login_click` or `kestu_login_set_message`, and then checks either the
 * screen's fields or the calls a recording renderer captured from `loginDraw`. The layout values
 * checked in one test are the coordinates the click and drawing tests aim at.
 */
#include "client/ui/login_screen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "client/ui/gameui.h"
#include "draw/sdl/recording_renderer.h"

namespace {

// At this size the layout works out to a unit of 30 and a text scale of 2, as the layout test
// checks.
constexpr float kW = 1280.0f;
constexpr float kH = 720.0f;

// The tolerance absorbs float error in layout values such as 194.4, which are sums of products of
// the unit.
bool Near(kpVec2 p, float x, float y) { return std::fabs(p.x - x) < 0.01f && std::fabs(p.y - y) < 0.01f; }

// A zeroed screen opened with the given name, no message and 0 as the last argument; every test
// starts from one of these.
kestu_login_screen Opened(const char* name = "") {
  kestu_login_screen login{};
  kestu_login_open(&login, name, nullptr, 0);
  return login;
}

// Each case types its strings in order into an empty name and expects what remains after refused
// characters; for example "-x" keeps only "x" because a name must start with a letter, and the
// space in "ok go" is dropped.
TEST(LoginScreen, TypingFollowsTheNameRule) {
  struct Case {
    std::vector<std::string> typed;
    std::string name;
  };
  const Case cases[] = {
      {{"7", "a", "b"}, "ab"},         // a digit cannot come first
      {{"a", "7", "-", "_"}, "a7-_"},  // but may follow a letter
      {{"-x"}, "x"},
      {{"abcdefghijklmnop", "q"}, "abcdefghijklmnop"},  // a 17th character is refused
      {{"\xc3\xa9t\xc3\xa9"}, "t"},                     // UTF-8 bytes are refused one by one
      {{"ok go"}, "okgo"},
  };
  for (const Case& c : cases) {
    kestu_login_screen login = Opened();
    for (const std::string& t : c.typed) kestu_login_text(&login, t.c_str());
    EXPECT_EQ(std::string(login.name), c.name) << c.typed[0];
  }
}

TEST(LoginScreen, TypingClearsTheMessage) {
  kestu_login_screen login = Opened("ab");
  kestu_login_set_message(&login, "a name has 3 to 16 letters, digits, _ or -, and starts with a letter");
  kestu_login_text(&login, "7");
  EXPECT_EQ(std::string(login.message), "") << "an appended character clears the message";
}

// A freshly opened screen highlights LOG IN with vocation 3. The second argument marks a repeated
// key: a repeated Backspace still deletes (abc, ab, a), while a repeated Tab is ignored. Vocations
// cycle over 1 to 4 in both directions.
TEST(LoginScreen, Keys) {
  kestu_login_screen login = Opened("abc");
  EXPECT_EQ(login.highlighted, KESTU_LOGIN_LOG_IN);
  EXPECT_EQ(login.vocation, 3);
  kestu_login_key(&login, SDLK_BACKSPACE, false);
  kestu_login_key(&login, SDLK_BACKSPACE, true);
  EXPECT_EQ(std::string(login.name), "a") << "Backspace repeats";
  kestu_login_key(&login, SDLK_TAB, false);
  kestu_login_key(&login, SDLK_TAB, true);
  EXPECT_EQ(login.highlighted, KESTU_LOGIN_CREATE) << "a held Tab switches once";
  kestu_login_key(&login, SDLK_DOWN, false);
  EXPECT_EQ(login.vocation, 4);
  kestu_login_key(&login, SDLK_DOWN, false);
  EXPECT_EQ(login.vocation, 1) << "ranger wraps to berserker";
  kestu_login_key(&login, SDLK_UP, false);
  EXPECT_EQ(login.vocation, 4) << "berserker wraps to ranger";
  // Enter on the keypad chooses whatever is highlighted, here CREATE after the Tab.
  kestu_login_key(&login, SDLK_KP_ENTER, false);
  EXPECT_EQ(login.chosen, KESTU_LOGIN_CREATE);
  kestu_login_key(&login, SDLK_ESCAPE, false);
  EXPECT_EQ(login.chosen, KESTU_LOGIN_QUIT);
}

// The 660-wide panel is centred: (1280 - 660) / 2 = 310 gives x0, and two 315-wide buttons fill
// 660 with 30 to spare.
TEST(LoginScreen, LayoutAndClicksAt1280x720) {
  const kestu_login_layout l = kestu_login_layout_of(kW, kH);
  EXPECT_FLOAT_EQ(l.u, 30.0f);
  EXPECT_FLOAT_EQ(l.s, 2.0f);
  EXPECT_FLOAT_EQ(l.panel, 660.0f);
  EXPECT_FLOAT_EQ(l.x0, 310.0f);
  EXPECT_FLOAT_EQ(l.button_w, 315.0f);
  EXPECT_FLOAT_EQ(l.name_top, 194.4f);
  EXPECT_FLOAT_EQ(l.buttons_top, 290.4f);

  kestu_login_screen login = Opened("abc");
  // The third vocation button: the row's top is 290.4 + 4.4 u, each button (660 - 36) / 4 wide.
  const float row = 290.4f + 4.4f * 30.0f;
  // x = 310 + 2 * 168 + 10 = 656 lies 10 px into the third of four 156-wide buttons with 12
  // between them. Vocation 3 is already selected, so only the highlight changes, and the click
  // returns false.
  EXPECT_FALSE(kestu_login_click(&login, 310.0f + 2.0f * (156.0f + 12.0f) + 10.0f, row + 10.0f, kW, kH));
  EXPECT_EQ(login.vocation, 3);
  EXPECT_EQ(login.highlighted, KESTU_LOGIN_CREATE) << "a vocation click highlights CREATE CHARACTER";
  EXPECT_EQ(login.chosen, KESTU_LOGIN_NONE);
  // (320, 300) lies just inside LOG IN, whose top-left corner is (310, 290.4); the click chooses
  // it at once.
  EXPECT_FALSE(kestu_login_click(&login, 320.0f, 300.0f, kW, kH));
  EXPECT_EQ(login.chosen, KESTU_LOGIN_LOG_IN);
  // y = 200 falls inside the name field, which starts at 194.4 and is 66 (2.2 u) high.
  EXPECT_TRUE(kestu_login_click(&login, 400.0f, 200.0f, kW, kH)) << "the name field starts text input";
}

// The field and the LOG IN button are found by their top-left corners from the layout; the server
// address is drawn behind a "server " prefix.
TEST(LoginScreen, DrawsItsPartsWhereTheLayoutSays) {
  kestu_login_screen login = Opened("Tester");
  kestu_recording_renderer r;
  loginDraw(&r, &login, "127.0.0.1:5019", 0, kW, kH);
  bool field = false, log_in = false, server = false;
  for (const kestu_render_call& c : r.calls) {
    if (c.op == kestu_render_op::fill_rect && Near(c.points[0], 310.0f, 194.4f)) {
      field = true;
      EXPECT_EQ(c.color, (kestu_rgba{28, 31, 43, 255}));
      EXPECT_NEAR(c.points[1].y, 66.0f, 0.01f);
    }
    if (c.op == kestu_render_op::fill_rect && Near(c.points[0], 310.0f, 290.4f)) {
      log_in = true;
      EXPECT_EQ(c.color, (kestu_rgba{51, 87, 66, 255})) << "LOG IN is highlighted";
    }
    if (c.op == kestu_render_op::debug_text && c.text == "server 127.0.0.1:5019") server = true;
  }
  EXPECT_TRUE(field);
  EXPECT_TRUE(log_in);
  EXPECT_TRUE(server);
}

// The caret shows for the first half second of each second, and the message
// line only while there is a message.
TEST(LoginScreen, TheCaretBlinksAndTheMessageShowsOnlyWhileSet) {
  // The caret is the only fill in this colour, so counting fills of it counts drawn carets.
  const kestu_rgba caret = {247, 247, 255, 255};
  auto draw = [](const kestu_login_screen& login, uint64_t now_ns) {
    kestu_recording_renderer r;
    loginDraw(&r, &login, "h:1", now_ns, kW, kH);
    return r;
  };
  auto carets = [&](const kestu_recording_renderer& r) {
    int n = 0;
    for (const kestu_render_call& c : r.calls) n += c.op == kestu_render_op::fill_rect && c.color == caret;
    return n;
  };
  auto has = [](const kestu_recording_renderer& r, const std::string& text) {
    for (const kestu_render_call& c : r.calls)
      if (c.op == kestu_render_op::debug_text && c.text == text) return true;
    return false;
  };
  kestu_login_screen login = Opened("Tester");
  const struct {
    uint64_t now_ns;
    int carets;
  } times[] = {{0, 1}, {499999999, 1}, {500000000, 0}, {999999999, 0}, {1000000000, 1}};
  for (const auto& t : times) EXPECT_EQ(carets(draw(login, t.now_ns)), t.carets) << t.now_ns;

  EXPECT_FALSE(has(draw(login, 0), "the server refused the login"));
  kestu_login_set_message(&login, "the server refused the login");
  EXPECT_TRUE(has(draw(login, 0), "the server refused the login"));
  // As in the earlier test, typing a character clears the message, so the next drawing has no
  // message line.
  kestu_login_text(&login, "x");
  EXPECT_FALSE(has(draw(login, 0), "the server refused the login"));

  // A failed connection's hint comes on a line of its own, below the message.
  const std::string hint =
      "a server started with another --development-key does not answer: give the client the same text";
  // The newline splits the message into two drawn texts, and the second one is drawn lower on the
  // screen.
  kestu_login_set_message(&login, ("no answer from the server\n" + hint).c_str());
  const kestu_recording_renderer r = draw(login, 0);
  float first = -1.0f, second = -1.0f;
  for (const kestu_render_call& c : r.calls) {
    if (c.op != kestu_render_op::debug_text) continue;
    if (c.text == "no answer from the server") first = c.points.at(0).y;
    if (c.text == hint) second = c.points.at(0).y;
  }
  EXPECT_GE(first, 0.0f);
  EXPECT_GT(second, first);
}

// Index 5 is past the last vocation, so its title is "?". `gameui_fraction` gives 0 for a zero
// maximum and clamps 150 of 100 to 1.
TEST(GameUi, VocationTitlesAndBars) {
  EXPECT_STREQ(gameui_vocation_title(0), "No vocation");
  EXPECT_STREQ(gameui_vocation_title(4), "Ranger");
  EXPECT_STREQ(gameui_vocation_title(5), "?");
  EXPECT_EQ(gameui_fraction(5.0f, 0.0f), 0.0f);
  EXPECT_EQ(gameui_fraction(150.0f, 100.0f), 1.0f);
  kestu_recording_renderer r;
  gameui_bar(&r, 100.0f, 50.0f, 40.0f, 3.0f, 0.5f);
  EXPECT_TRUE(r.calls.empty()) << "no bar below a maximum of 1";
  // 10 of a maximum of 40 is a quarter, and the last draw of that bar is red.
  gameui_bar(&r, 100.0f, 50.0f, 40.0f, 10.0f, 40.0f);
  ASSERT_FALSE(r.draws().empty());
  EXPECT_EQ(r.draws().back().color, (kestu_rgba{242, 64, 77, 255})) << "a quarter is red";
}

}  // namespace
