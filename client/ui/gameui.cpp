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

// The panel's texts for one status, measured for the layout and drawn as they are.
struct PanelTexts {
  char header[128];
  char title[2][64];
  char attribute[kAttributes][32];
  char maxima[64];
  char crit[32];
  char item[2 + 255][40];
  int items;  // rows of the second column
};

// A button's text keeps this many pixels from each side of its border.
constexpr float kButtonPad = 3.0f;
// Units between the two column titles when the first pushes the second right.
constexpr float kTitleGap = 1.0f;

struct Panel {
  Units g;
  float t;  // text scale: the display's, or smaller where the columns would not fit
  float x, top, w, h;
  float column_x[2];
  float column_w[2];
  float title_x;  // the second title, after the first when that is wider than its column
  float plus_w, button_w;
  int rows;  // item rows that fit above the footer
  float row_top(float row) const { return 4.6f * g.u + row * 1.6f * g.u; }
  float row_text_y(float row) const { return row_top(row) + (1.6f * g.u - 8.0f * t) / 2.0f; }
  float footer_y() const { return top + h - 1.2f * g.u; }
  // A button of the row, offset buttons from the column's right end.
  kestu_rect row_button(int column, float row, float width, float right_gap) const {
    const float right = column_x[column] + column_w[column] - right_gap;
    return {right - width, row_top(row) + 0.15f * g.u, width, 1.6f * g.u - 0.3f * g.u};
  }
  kestu_rect plus(int row) const { return row_button(0, static_cast<float>(row), plus_w, 0.3f * g.u); }
  kestu_rect drop(int row) const { return row_button(1, static_cast<float>(row), button_w, 0.0f); }
  kestu_rect left(int row) const { return row_button(1, static_cast<float>(row), button_w, button_w + 0.3f * g.u); }
};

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

void panel_texts(const kestu_game_status* s, PanelTexts* p) {
  std::snprintf(p->header, sizeof p->header, "%s, level %u    experience %llu of %llu",
                gameui_vocation_title(s->vocation), static_cast<unsigned>(s->level),
                static_cast<unsigned long long>(s->experience),
                static_cast<unsigned long long>(s->next_level_experience));
  if (s->attribute_points > 0) {
    std::snprintf(p->title[0], sizeof p->title[0], "Attributes: %u point%s to place",
                  static_cast<unsigned>(s->attribute_points), s->attribute_points == 1 ? "" : "s");
  } else {
    std::snprintf(p->title[0], sizeof p->title[0], "Attributes");
  }
  std::snprintf(p->title[1], sizeof p->title[1], "Worn and in the backpack");
  for (int a = 0; a < kAttributes; ++a)
    std::snprintf(p->attribute[a], sizeof p->attribute[a], "%-13s %3u", kAttributeTitles[a],
                  static_cast<unsigned>(s->attributes[a]));
  std::snprintf(p->maxima, sizeof p->maxima, "HP %u  ST %u  MA %u", static_cast<unsigned>(s->hp_max),
                static_cast<unsigned>(s->st_max), static_cast<unsigned>(s->ma_max));
  const float crit = kestu_rule_crit_chance(static_cast<float>(s->attributes[KESTU_ATTR_LUCK]));
  std::snprintf(p->crit, sizeof p->crit, "critical hit %d%%", static_cast<int>(std::lround(crit * 100.0f)));
  p->items = item_rows(s);
  for (int row = 0; row < p->items; ++row) {
    const ItemRow r = item_row(s, row);
    if (r.worn) {
      std::snprintf(p->item[row], sizeof p->item[row], "%s %s", row == 0 ? "Attack: " : "Defence:", item_name(r.item));
    } else {
      std::snprintf(p->item[row], sizeof p->item[row], "%d  %s", row - 1, item_name(r.item));
    }
  }
}

constexpr const char* kFooterText = "I, Esc or a tap outside closes";

// The panel sits right of the display's column (MENU, bars, CHARACTER), at
// least as wide as the display's 30 units where there is room, and wide
// enough for its measured columns at the largest text scale that lets them fit.
Panel panel_of(float width, float height, const kestu_game_status* s, const PanelTexts& texts) {
  Panel p;
  p.g = units_of(height);
  const float u = p.g.u;
  const float left_limit = 10.0f * u;  // the display's column and a gap
  const float room = std::max(0.0f, width - 0.5f * u - left_limit);
  p.top = 2.0f * u;
  p.h = 20.5f * u;
  const bool points = s->attribute_points > 0;
  float need[2] = {0.0f, 0.0f};
  float total = 0.0f;
  for (int scale = static_cast<int>(p.g.s); scale >= 1; --scale) {
    const float t = static_cast<float>(scale);
    p.t = t;
    const float gap = 0.3f * u;
    p.plus_w = std::max(2.0f * u, kestu_text_width("+", t) + 2.0f * kButtonPad);
    p.button_w = std::max(2.4f * u, kestu_text_width("DROP", t) + 2.0f * kButtonPad);
    need[0] = std::max(kestu_text_width(texts.maxima, t), kestu_text_width(texts.crit, t));
    for (const char* row : texts.attribute)
      need[0] = std::max(need[0], kestu_text_width(row, t) + (points ? gap + p.plus_w + gap : 0.0f));
    need[1] = 0.0f;
    for (int row = 0; row < texts.items; ++row)
      need[1] = std::max(need[1], kestu_text_width(texts.item[row], t) +
                                      (item_row(s, row).filled ? gap + 2.0f * p.button_w + gap : 0.0f));
    const float titles = kestu_text_width(texts.title[0], t) + kTitleGap * u + kestu_text_width(texts.title[1], t);
    total = std::max({need[0] + 0.5f * u + need[1], titles, kestu_text_width(texts.header, t),
                      kestu_text_width(kFooterText, t)}) +
            u;
    if (total <= room) break;
  }
  p.w = std::min(room, std::max(total, std::min(30.0f * u, room)));
  p.x = width - p.w - 0.5f * u;
  // What the columns do not need is shared between them; when they need more
  // than there is, each gets its share and its texts are shortened.
  const float content = p.w - 1.5f * u;
  const float needed = need[0] + need[1];
  if (needed <= content) {
    p.column_w[0] = need[0] + (content - needed) / 2.0f;
    p.column_w[1] = need[1] + (content - needed) / 2.0f;
  } else {
    p.column_w[0] = needed > 0.0f ? content * need[0] / needed : content / 2.0f;
    p.column_w[1] = content - p.column_w[0];
  }
  p.column_x[0] = p.x + 0.5f * u;
  p.column_x[1] = p.column_x[0] + p.column_w[0] + 0.5f * u;
  const float after_first = p.column_x[0] + kestu_text_width(texts.title[0], p.t) + kTitleGap * u;
  const float panel_end = p.x + p.w - 0.5f * u;
  p.title_x = p.column_x[1];
  if (after_first > p.title_x && after_first + kestu_text_width(texts.title[1], p.t) <= panel_end)
    p.title_x = after_first;
  p.rows = 0;
  while (p.rows < texts.items && p.row_top(static_cast<float>(p.rows) + 1.0f) <= p.footer_y()) ++p.rows;
  return p;
}

// Text shortened to end before x_end.
void panel_text(kestu_renderer* renderer, float x, float y, float x_end, float scale, kestu_color color,
                const char* text) {
  char shown[160];
  kestu_text(renderer, x, y, scale, color, kestu_text_shorten(text, x_end - x, scale, shown, sizeof shown));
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
  gameui_text_left(renderer, {x, level_y, w, g.u}, g.s, kWhite, text);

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
  PanelTexts texts;
  panel_texts(s, &texts);
  const Panel p = panel_of(width, height, s, texts);
  const Units g = p.g;
  const float t = p.t;
  const float gap = 0.3f * g.u;
  const float end = p.x + p.w - 0.5f * g.u;
  panel_box(renderer, {p.x, p.top, p.w, p.h}, kPanelFill);

  panel_text(renderer, p.column_x[0], p.top + 0.6f * g.u, end, t, kHeader, texts.header);
  panel_text(renderer, p.column_x[0], p.top + 1.7f * g.u, p.title_x - kTitleGap * g.u, t, kMuted, texts.title[0]);
  panel_text(renderer, p.title_x, p.top + 1.7f * g.u, end, t, kMuted, texts.title[1]);

  const bool points = s->attribute_points > 0;
  const float column_end[2] = {p.column_x[0] + p.column_w[0], p.column_x[1] + p.column_w[1]};
  for (int a = 0; a < kAttributes; ++a) {
    const float text_end = points ? p.plus(a).x - gap : column_end[0];
    panel_text(renderer, p.column_x[0], p.row_text_y(static_cast<float>(a)), text_end, t, kText, texts.attribute[a]);
    if (points) button(renderer, p.plus(a), t, "+", true);
  }
  panel_text(renderer, p.column_x[0], p.row_text_y(8.3f), column_end[0], t, kMuted, texts.maxima);
  panel_text(renderer, p.column_x[0], p.row_text_y(9.0f), column_end[0], t, kMuted, texts.crit);

  for (int row = 0; row < p.rows; ++row) {
    const ItemRow r = item_row(s, row);
    const float text_end = r.filled ? p.left(row).x - gap : column_end[1];
    panel_text(renderer, p.column_x[1], p.row_text_y(static_cast<float>(row)), text_end, t, r.filled ? kText : kEmpty,
               texts.item[row]);
    if (!r.filled) continue;
    button(renderer, p.drop(row), t, "DROP", false);
    if (r.worn) {
      button(renderer, p.left(row), t, "OFF", false);
    } else if (kestu_item_wearable(s->vocation, r.item)) {
      button(renderer, p.left(row), t, "WEAR", true);
    }
  }
  panel_text(renderer, p.column_x[0], p.footer_y(), end, t, kFooter, kFooterText);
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

  PanelTexts texts;
  panel_texts(s, &texts);
  const Panel p = panel_of(width, height, s, texts);
  if (x < p.x || x > p.x + p.w || y < 2.0f * g.u || y > 22.5f * g.u) {
    state->panel = 0;
    return {true, 0, 0};
  }
  if (s->attribute_points > 0) {
    for (int a = 0; a < kAttributes; ++a)
      if (inside(p.plus(a), x, y)) return {true, GAMEUI_PLACE_POINT, static_cast<uint8_t>(a)};
  }
  for (int row = 0; row < p.rows; ++row) {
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
