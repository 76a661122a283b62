#include "client/ui/gameui.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "client/ui/text.h"
#include "game/kestu_game.h"
#include "net/netclient.h"

namespace {

constexpr kestu_color kWhite = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr kestu_color kText = {0.92f, 0.92f, 0.95f, 1.0f};
constexpr kestu_color kHeader = {0.95f, 0.95f, 1.0f, 1.0f};
constexpr kestu_color kMuted = {0.6f, 0.64f, 0.74f, 1.0f};
constexpr kestu_color kEmpty = {0.42f, 0.45f, 0.52f, 1.0f};
constexpr kestu_color kFooter = {0.45f, 0.48f, 0.56f, 1.0f};
constexpr kestu_color kPanelFill = {0.06f, 0.07f, 0.1f, 0.94f};
constexpr kestu_color kMenuFill = {0.06f, 0.07f, 0.1f, 0.96f};
constexpr kestu_color kPanelLine = {0.45f, 0.5f, 0.62f, 1.0f};
constexpr kestu_color kHp = {0.8f, 0.2f, 0.22f, 1.0f};
constexpr kestu_color kSt = {0.8f, 0.65f, 0.15f, 1.0f};
constexpr kestu_color kMa = {0.25f, 0.45f, 0.9f, 1.0f};
constexpr kestu_color kXp = {0.7f, 0.55f, 0.95f, 1.0f};

constexpr const char* kAttributeTitles[] = {"Life",  "Constitution", "Arcane",    "Strength",
                                            "Speed", "Intelligence", "Dexterity", "Luck"};
constexpr int kAttributes = 8;
constexpr int kMaxItems = 16;
constexpr float kStatusBar = 22.0f;  // the status line above the interface

struct Units {
  float u;  // one twenty-fourth of the height
  float s;  // text scale
};

Units units_of(float height) {
  const float u = height / 24.0f;
  return {u, std::max(1.0f, std::floor(u / 12.0f))};
}

bool inside(kestu_rect r, float x, float y) { return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h; }

// ---- Layout of the HUD and the menu ----

kestu_rect menu_button(Units g) { return {0.5f * g.u, 0.4f * g.u + kStatusBar, 4.5f * g.u, 1.5f * g.u}; }
float menu_top(Units g) { return 0.4f * g.u + kStatusBar + 1.5f * g.u + 0.3f * g.u; }
kestu_rect menu_character(Units g) { return {0.5f * g.u, menu_top(g), 9.0f * g.u, 1.8f * g.u}; }
kestu_rect menu_logout(Units g) { return {0.5f * g.u, menu_top(g) + 2.1f * g.u, 9.0f * g.u, 1.8f * g.u}; }
kestu_rect character_button(Units g) { return {0.5f * g.u, 7.5f * g.u + kStatusBar, 9.0f * g.u, 1.5f * g.u}; }

// ---- Layout of the character panel ----

struct Panel {
  Units g;
  float x, top, w, h;
  float column_x[2];
  float column_w;
  float row_top(float row) const { return 4.6f * g.u + row * 1.6f * g.u; }
  float row_text_y(float row) const { return row_top(row) + (1.6f * g.u - 8.0f * g.s) / 2.0f; }
  // A button of the row, offset buttons from the column's right end.
  kestu_rect row_button(int column, float row, float width, float right_gap) const {
    const float right = column_x[column] + column_w - right_gap;
    return {right - width, row_top(row) + 0.15f * g.u, width, 1.6f * g.u - 0.3f * g.u};
  }
  kestu_rect plus(int row) const { return row_button(0, static_cast<float>(row), 2.0f * g.u, 0.3f * g.u); }
  kestu_rect drop(int row) const { return row_button(1, static_cast<float>(row), 2.4f * g.u, 0.0f); }
  kestu_rect left(int row) const { return row_button(1, static_cast<float>(row), 2.4f * g.u, 2.4f * g.u + 0.3f * g.u); }
};

Panel panel_of(float width, float height) {
  Panel p;
  p.g = units_of(height);
  const float u = p.g.u;
  p.w = std::min(width - u, 30.0f * u);
  p.x = width - p.w - 0.5f * u;
  p.top = 2.0f * u;
  p.h = 20.5f * u;
  p.column_w = (p.w - 1.5f * u) / 2.0f;
  p.column_x[0] = p.x + 0.5f * u;
  p.column_x[1] = p.column_x[0] + p.column_w + 0.5f * u;
  return p;
}

// The item of each row of the second column: two worn rows, then the backpack.
struct ItemRow {
  bool filled;
  bool worn;
  uint8_t item;
  uint8_t index;  // worn: 0 attack, 1 defence; backpack: its index
};

int item_rows(const kestu_game_status* s) { return 2 + s->backpack_slots; }

ItemRow item_row(const kestu_game_status* s, int row) {
  if (row < 2) {
    const uint8_t item = row == 0 ? s->attack_item : s->defence_item;
    return {item != 0, true, item, static_cast<uint8_t>(row)};
  }
  const int index = row - 2;
  // Slots past the item count are empty: never read an item id past it.
  const int count = std::min<int>(s->item_count, kMaxItems);
  if (index >= count) return {false, false, 0, static_cast<uint8_t>(std::min(index, 255))};
  return {true, false, s->items[index], static_cast<uint8_t>(index)};
}

const char* item_name(uint8_t item) {
  const kestu_item_def* def = kestu_item(item);
  return def ? def->name : "-";
}

void panel_box(kestu_renderer* renderer, kestu_rect rect, kestu_color fill) {
  kestu_rect_fill(renderer, rect, fill);
  kestu_rect_outline(renderer, rect, kPanelLine);
}

}  // namespace

void gameui_hud(kestu_renderer* renderer, float width, float height, const kestu_game_status* s) {
  (void)width;
  const Units g = units_of(height);
  const float x = 0.5f * g.u;
  const float w = 9.0f * g.u;
  const float y0 = 2.3f * g.u + kStatusBar;
  hudBar(renderer, x, y0, w, g.u, g.s, s->hp, s->hp_max, kHp, "HP");
  hudBar(renderer, x, y0 + 1.15f * g.u, w, g.u, g.s, s->st, s->st_max, kSt, "ST");
  hudBar(renderer, x, y0 + 2.3f * g.u, w, g.u, g.s, s->ma, s->ma_max, kMa, "MA");

  // Experience is 64-bit: differences are taken without wrapping below zero.
  const float gained =
      s->experience > s->level_start_experience ? static_cast<float>(s->experience - s->level_start_experience) : 0.0f;
  const float span = s->next_level_experience > s->level_start_experience
                         ? static_cast<float>(s->next_level_experience - s->level_start_experience)
                         : 1.0f;
  const float xp_y = y0 + 3.45f * g.u;
  kestu_rect_fill(renderer, {x, xp_y, w, 0.3f * g.u}, {0.0f, 0.0f, 0.0f, 0.55f});
  kestu_rect_fill(renderer, {x, xp_y, w * (gained / span), 0.3f * g.u}, kXp);

  const float level_y = y0 + 3.9f * g.u;
  kestu_rect_fill(renderer, {x, level_y, w, g.u}, {0.0f, 0.0f, 0.0f, 0.45f});
  char text[96];
  std::snprintf(text, sizeof text, "Level %u %s%s", static_cast<unsigned>(s->level), gameui_vocation_title(s->vocation),
                s->fighting ? "  FIGHT" : "");
  kestu_text(renderer, x + 4.0f, level_y + (g.u - 8.0f * g.s) / 2.0f, g.s, kWhite, text);

  if (s->attribute_points > 0) {
    std::snprintf(text, sizeof text, "CHARACTER  +%u", static_cast<unsigned>(s->attribute_points));
    button(renderer, character_button(g), g.s, text, true);
  } else {
    button(renderer, character_button(g), g.s, "CHARACTER (I)", false);
  }
}

void gameui_menu(kestu_renderer* renderer, float width, float height, const gameui_state* state) {
  (void)width;
  const Units g = units_of(height);
  button(renderer, menu_button(g), g.s, "MENU", state->menu != 0);
  if (!state->menu) return;
  const kestu_rect logout = menu_logout(g);
  const float top = menu_top(g) - 0.3f * g.u;
  panel_box(renderer, {0.2f * g.u, top, 9.6f * g.u, logout.y + logout.h + 0.3f * g.u - top}, kMenuFill);
  button(renderer, menu_character(g), g.s, "CHARACTER (I)", false);
  button(renderer, logout, g.s, "LOGOUT", false);
}

// ---- Character panel ----

void gameui_panel(kestu_renderer* renderer, float width, float height, const kestu_game_status* s) {
  const Panel p = panel_of(width, height);
  const Units g = p.g;
  panel_box(renderer, {p.x, p.top, p.w, p.h}, kPanelFill);

  char text[128];
  std::snprintf(text, sizeof text, "%s, level %u    experience %llu of %llu", gameui_vocation_title(s->vocation),
                static_cast<unsigned>(s->level), static_cast<unsigned long long>(s->experience),
                static_cast<unsigned long long>(s->next_level_experience));
  kestu_text(renderer, p.column_x[0], p.top + 0.6f * g.u, g.s, kHeader, text);

  if (s->attribute_points > 0) {
    std::snprintf(text, sizeof text, "Attributes: %u point%s to place", static_cast<unsigned>(s->attribute_points),
                  s->attribute_points == 1 ? "" : "s");
  } else {
    std::snprintf(text, sizeof text, "Attributes");
  }
  kestu_text(renderer, p.column_x[0], p.top + 1.7f * g.u, g.s, kMuted, text);
  kestu_text(renderer, p.column_x[1], p.top + 1.7f * g.u, g.s, kMuted, "Worn and in the backpack");

  for (int a = 0; a < kAttributes; ++a) {
    std::snprintf(text, sizeof text, "%-13s %3u", kAttributeTitles[a], static_cast<unsigned>(s->attributes[a]));
    kestu_text(renderer, p.column_x[0], p.row_text_y(static_cast<float>(a)), g.s, kText, text);
    if (s->attribute_points > 0) button(renderer, p.plus(a), g.s, "+", true);
  }
  std::snprintf(text, sizeof text, "HP %u  ST %u  MA %u", static_cast<unsigned>(s->hp_max),
                static_cast<unsigned>(s->st_max), static_cast<unsigned>(s->ma_max));
  kestu_text(renderer, p.column_x[0], p.row_text_y(8.3f), g.s, kMuted, text);
  const float crit = kestu_rule_crit_chance(static_cast<float>(s->attributes[KESTU_ATTR_LUCK]));
  std::snprintf(text, sizeof text, "critical hit %d%%", static_cast<int>(std::lround(crit * 100.0f)));
  kestu_text(renderer, p.column_x[0], p.row_text_y(9.0f), g.s, kMuted, text);

  const int rows = item_rows(s);
  for (int row = 0; row < rows; ++row) {
    const ItemRow r = item_row(s, row);
    if (r.worn) {
      std::snprintf(text, sizeof text, "%s %s", row == 0 ? "Attack: " : "Defence:", item_name(r.item));
    } else {
      std::snprintf(text, sizeof text, "%d  %s", row - 1, item_name(r.item));
    }
    kestu_text(renderer, p.column_x[1], p.row_text_y(static_cast<float>(row)), g.s, r.filled ? kText : kEmpty, text);
    if (!r.filled) continue;
    button(renderer, p.drop(row), g.s, "DROP", false);
    if (r.worn) {
      button(renderer, p.left(row), g.s, "OFF", false);
    } else if (kestu_item_wearable(s->vocation, r.item)) {
      button(renderer, p.left(row), g.s, "WEAR", true);
    }
  }
  kestu_text(renderer, p.column_x[0], p.top + p.h - 1.2f * g.u, g.s, kFooter, "I, Esc or a tap outside closes");
}

// ---- Clicks ----

gameui_action gameui_hit(gameui_state* state, float x, float y, float width, float height, const kestu_game_status* s) {
  const Units g = units_of(height);
  if (inside(menu_button(g), x, y)) {
    state->menu = !state->menu;
    return {true, 0, 0};
  }
  if (state->menu) {
    if (x >= 0.5f * g.u && x <= 9.5f * g.u) {
      if (inside(menu_character(g), x, y)) state->panel = 1;
      if (inside(menu_logout(g), x, y)) state->logout = 1;
    }
    state->menu = 0;
    return {true, 0, 0};
  }
  if (!s) return {false, 0, 0};
  const kestu_rect character = character_button(g);
  if (x <= 9.5f * g.u && y >= character.y && y <= character.y + character.h) {
    state->panel = !state->panel;
    return {true, 0, 0};
  }
  if (!state->panel) return {false, 0, 0};

  const Panel p = panel_of(width, height);
  if (x < p.x || x > p.x + p.w || y < 2.0f * g.u || y > 22.5f * g.u) {
    state->panel = 0;
    return {true, 0, 0};
  }
  if (s->attribute_points > 0) {
    for (int a = 0; a < kAttributes; ++a)
      if (inside(p.plus(a), x, y)) return {true, GAMEUI_PLACE_POINT, static_cast<uint8_t>(a)};
  }
  const int rows = item_rows(s);
  for (int row = 0; row < rows; ++row) {
    const ItemRow r = item_row(s, row);
    if (!r.filled) continue;
    if (inside(p.drop(row), x, y)) {
      const uint8_t value = r.worn ? static_cast<uint8_t>(GAMEUI_WORN_ATTACK + r.index) : r.index;
      return {true, GAMEUI_DROP, value};
    }
    if (inside(p.left(row), x, y)) return {true, r.worn ? GAMEUI_TAKE_OFF : GAMEUI_WEAR, r.index};
  }
  return {true, 0, 0};
}

bool gameui_click(gameui_state* state, float x, float y, float width, float height, const kestu_game_status* status,
                  kestu_netclient* client) {
  const gameui_action action = gameui_hit(state, x, y, width, height, status);
  if (action.kind != 0 && client) kestu_netclient_game_action(client, action.kind, action.value);
  return action.taken;
}

void gameui_back(gameui_state* state) {
  if (state->menu) {
    state->menu = 0;
  } else if (state->panel) {
    state->panel = 0;
  } else {
    state->menu = 1;
  }
}
