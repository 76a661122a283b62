#include "client/ui/gameui.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "draw/sdl/recording_renderer.h"
#include "game/kestu_game.h"
#include "net/netclient.h"

namespace {

constexpr float kW = 1280.0f;
constexpr float kH = 720.0f;  // u 30, text scale 2

bool Near(kpVec2 p, float x, float y) { return std::fabs(p.x - x) < 0.01f && std::fabs(p.y - y) < 0.01f; }

// A filled rectangle at (x, y) of w by h was drawn.
bool HasRect(const kestu_recording_renderer& r, float x, float y, float w, float h) {
  for (const kestu_render_call& c : r.calls)
    if (c.op == kestu_render_op::fill_rect && Near(c.points[0], x, y) && Near(c.points[1], w, h)) return true;
  return false;
}

bool HasText(const kestu_recording_renderer& r, const std::string& text) {
  for (const kestu_render_call& c : r.calls)
    if (c.op == kestu_render_op::debug_text && c.text == text) return true;
  return false;
}

kestu_game_status Status() {
  kestu_game_status s{};
  s.vocation = 4;
  s.level = 3;
  s.experience = 250;
  s.level_start_experience = 200;
  s.next_level_experience = 400;
  s.hp = 40;
  s.hp_max = 50;
  s.st_max = 30;
  s.ma_max = 10;
  s.attack_item = 1;
  s.defence_item = 2;
  s.backpack_slots = 8;
  s.item_count = 3;
  s.items[0] = 1;
  s.items[1] = 3;
  s.items[2] = 4;
  return s;
}

TEST(GameUiLayout, HudMenuAndPanelAt1280x720) {
  const kestu_game_status s = Status();
  kestu_recording_renderer r;
  gameui_hud(&r, kW, kH, &s);
  EXPECT_TRUE(HasRect(r, 15.0f, 91.0f, 270.0f, 30.0f)) << "HP bar at y0 = 2.3 u + 22";
  EXPECT_TRUE(HasText(r, "HP 40/50"));
  EXPECT_TRUE(HasText(r, "Level 3 Ranger"));
  EXPECT_TRUE(HasRect(r, 15.0f, 247.0f, 270.0f, 45.0f)) << "CHARACTER button";
  EXPECT_TRUE(HasText(r, "CHARACTER (I)"));

  kestu_recording_renderer m;
  gameui_state closed{};
  gameui_menu(&m, kW, kH, &closed);
  EXPECT_TRUE(HasRect(m, 15.0f, 34.0f, 135.0f, 45.0f)) << "MENU button";
  EXPECT_FALSE(HasText(m, "LOGOUT"));
  gameui_state open{0, 1, 0, 0};
  gameui_menu(&m, kW, kH, &open);
  EXPECT_TRUE(HasText(m, "LOGOUT"));
  EXPECT_FALSE(HasText(m, "CANCEL"));

  // Before a room there is no character to show or log out: the wait can only be cancelled.
  kestu_recording_renderer w;
  gameui_state waiting{0, 1, 0, 1};
  gameui_menu(&w, kW, kH, &waiting);
  EXPECT_TRUE(HasText(w, "CANCEL"));
  EXPECT_FALSE(HasText(w, "LOGOUT"));
  EXPECT_FALSE(HasText(w, "CHARACTER (I)"));

  kestu_recording_renderer p;
  gameui_panel(&p, kW, kH, &s);
  EXPECT_TRUE(HasRect(p, 365.0f, 60.0f, 900.0f, 615.0f)) << "the character panel";
  EXPECT_TRUE(HasText(p, "Ranger, level 3    experience 250 of 400"));
}

// A backpack of 8 slots holding 3 items: 2 worn rows and 8 backpack rows, the
// last 5 empty and without buttons.
TEST(GameUiLayout, ItemRowsStopAtTheItemCount) {
  const kestu_game_status s = Status();
  kestu_recording_renderer p;
  gameui_panel(&p, kW, kH, &s);
  int rows = 0, drops = 0;
  for (const kestu_render_call& c : p.calls) {
    if (c.op != kestu_render_op::debug_text) continue;
    if (c.text.rfind("Attack:", 0) == 0 || c.text.rfind("Defence:", 0) == 0) ++rows;
    if (c.text.size() > 3 && c.text[0] >= '1' && c.text[0] <= '8' && c.text[1] == ' ') ++rows;
    if (c.text == "DROP") ++drops;
  }
  EXPECT_EQ(rows, 10);
  EXPECT_EQ(drops, 5);
  EXPECT_TRUE(HasText(p, "4  -"));
}

TEST(GameUiClicks, WhatEachClickDoes) {
  const kestu_game_status s = Status();
  kestu_game_status points = s;
  points.attribute_points = 2;
  // Panel at 1280x720, rows from 138, 48 high. Without points it is 900 wide
  // from 365; with them its first title needs 908, so it starts at 357 and
  // the "+" buttons end 0.3 u before its first column's end, at 729.
  struct Case {
    gameui_state state;
    const kestu_game_status* status;
    float x, y;
    bool taken;
    uint8_t kind, value;
    gameui_state after;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, &s, 30.0f, 50.0f, true, 0, 0, {0, 1, 0, 0}},         // MENU opens the menu
      {{0, 1, 0, 0}, &s, 30.0f, 160.0f, true, 0, 0, {0, 0, 1, 0}},        // LOGOUT
      {{0, 1, 0, 0}, &s, 30.0f, 100.0f, true, 0, 0, {1, 0, 0, 0}},        // CHARACTER (I) in the menu
      {{0, 1, 0, 0}, &s, 900.0f, 500.0f, true, 0, 0, {0, 0, 0, 0}},       // any click closes the menu
      {{0, 1, 0, 1}, nullptr, 30.0f, 100.0f, true, 0, 0, {0, 0, 1, 1}},   // CANCEL before a room
      {{0, 1, 0, 1}, nullptr, 30.0f, 160.0f, true, 0, 0, {0, 0, 0, 1}},   // no LOGOUT before a room
      {{0, 0, 0, 0}, nullptr, 30.0f, 260.0f, false, 0, 0, {0, 0, 0, 0}},  // no status yet
      {{0, 0, 0, 0}, &s, 30.0f, 260.0f, true, 0, 0, {1, 0, 0, 0}},        // CHARACTER
      {{0, 0, 0, 0}, &s, 900.0f, 300.0f, false, 0, 0, {0, 0, 0, 0}},      // the world
      {{1, 0, 0, 0}, &s, 100.0f, 400.0f, true, 0, 0, {0, 0, 0, 0}},       // outside the panel closes it
      {{1, 0, 0, 0}, &s, 500.0f, 150.0f, true, 0, 0, {1, 0, 0, 0}},       // inside, on no button
      {{1, 0, 0, 0}, &s, 1240.0f, 162.0f, true, 4, 128, {1, 0, 0, 0}},    // DROP the worn attack item
      {{1, 0, 0, 0}, &s, 1240.0f, 210.0f, true, 4, 129, {1, 0, 0, 0}},    // DROP the worn defence item
      {{1, 0, 0, 0}, &s, 1130.0f, 210.0f, true, 3, 1, {1, 0, 0, 0}},      // OFF the defence item
      {{1, 0, 0, 0}, &s, 1240.0f, 258.0f, true, 4, 0, {1, 0, 0, 0}},      // DROP backpack item 0
      {{1, 0, 0, 0}, &s, 1240.0f, 450.0f, true, 0, 0, {1, 0, 0, 0}},      // an empty row sends nothing
      {{1, 0, 0, 0}, &s, 700.0f, 162.0f, true, 0, 0, {1, 0, 0, 0}},       // "+" without points
      {{1, 0, 0, 0}, &points, 700.0f, 210.0f, true, 1, 1, {1, 0, 0, 0}},  // "+" of Constitution
  };
  int i = 0;
  for (const Case& c : cases) {
    gameui_state state = c.state;
    const gameui_action a = gameui_hit(&state, c.x, c.y, kW, kH, c.status);
    EXPECT_EQ(a.taken, c.taken) << i;
    EXPECT_EQ(a.kind, c.kind) << i;
    EXPECT_EQ(a.value, c.value) << i;
    EXPECT_EQ(state.panel, c.after.panel) << i;
    EXPECT_EQ(state.menu, c.after.menu) << i;
    EXPECT_EQ(state.logout, c.after.logout) << i;
    ++i;
  }
}

TEST(GameUiClicks, EscClosesTheMenuThenThePanelThenOpensTheMenu) {
  gameui_state s{1, 1, 0, 0};
  gameui_back(&s);
  EXPECT_EQ(s.menu, 0);
  EXPECT_EQ(s.panel, 1);
  gameui_back(&s);
  EXPECT_EQ(s.panel, 0);
  gameui_back(&s);
  EXPECT_EQ(s.menu, 1);

  // Before a room the panel is not shown: Esc opens the menu, and the panel waits for the room.
  gameui_state w{1, 0, 0, 1};
  gameui_back(&w);
  EXPECT_EQ(w.menu, 1);
  EXPECT_EQ(w.panel, 1);
}

int Count(const kestu_recording_renderer& r, const std::string& text) {
  int n = 0;
  for (const kestu_render_call& c : r.calls) n += c.op == kestu_render_op::debug_text && c.text == text;
  return n;
}

// Texts that belong to one status and not to another: the attribute points'
// buttons, the fight mark, and the item buttons of the rows that hold items.
TEST(GameUiLayout, TextsFollowTheStatus) {
  for (const bool points : {false, true}) {
    kestu_game_status s = Status();
    s.attribute_points = points ? 2 : 0;
    s.fighting = points ? 1 : 0;
    kestu_recording_renderer hud, panel;
    gameui_hud(&hud, kW, kH, &s);
    gameui_panel(&panel, kW, kH, &s);
    EXPECT_EQ(Count(hud, "CHARACTER  +2"), points ? 1 : 0);
    EXPECT_EQ(Count(hud, "CHARACTER (I)"), points ? 0 : 1);
    EXPECT_EQ(Count(hud, "Level 3 Ranger  FIGHT"), points ? 1 : 0);
    EXPECT_EQ(Count(hud, "Level 3 Ranger"), points ? 0 : 1);
    EXPECT_EQ(Count(panel, "+"), points ? 8 : 0) << "one per attribute, and only with points to spend";
  }
  // Worn items come OFF; of the backpack's three, those the rules let a
  // ranger wear offer WEAR; the empty rows offer nothing.
  const kestu_game_status s = Status();
  kestu_recording_renderer panel;
  gameui_panel(&panel, kW, kH, &s);
  int wearable = 0;
  for (int i = 0; i < s.item_count; ++i) wearable += kestu_item_wearable(s.vocation, s.items[i]) ? 1 : 0;
  EXPECT_EQ(Count(panel, "OFF"), 2);
  EXPECT_EQ(Count(panel, "WEAR"), wearable);
  EXPECT_EQ(Count(panel, "DROP"), 5);
}

TEST(GameUiLayout, AnEmptyExperienceBarAtTheLevelStart) {
  kestu_game_status s{};
  s.level = 1;
  s.next_level_experience = 100;
  kestu_recording_renderer r;
  gameui_hud(&r, kW, kH, &s);
  EXPECT_TRUE(HasRect(r, 15.0f, 91.0f + 3.45f * 30.0f, 0.0f, 9.0f));
}

}  // namespace
