// The game interface's layout and drawing. Every size is a number of units,
// a twenty-fourth of the output height, so the interface scales with the
// window; the layout functions below are shared by drawing and by clicks, so
// a button is hit exactly where it is drawn. The character panel measures its
// texts and takes the largest text scale at which its columns fit.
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
constexpr float kStatusBar = 22.0f;      // the status line above the interface, pixels
constexpr float kUnitsHigh = 24.0f;      // units in the output height
constexpr float kUnitsPerScale = 12.0f;  // units a step of the text scale takes

// The display's column, in units: MENU, the bars and CHARACTER, from the left edge.
constexpr float kColumnLeft = 0.5f;
constexpr float kColumnWidth = 9.0f;
constexpr float kMenuButtonTop = 0.4f;  // below the status line
constexpr float kMenuButtonWidth = 4.5f;
constexpr float kMenuButtonHeight = 1.5f;
constexpr float kMenuGap = 0.3f;  // between MENU and the menu, and around the menu's buttons
constexpr float kMenuItemHeight = 1.8f;
constexpr float kMenuItemStep = 2.1f;  // from one menu button's top to the next's
constexpr float kMenuBoxLeft = 0.2f;
constexpr float kMenuBoxWidth = 9.6f;
constexpr float kCharacterButtonTop = 7.5f;  // below the status line
constexpr float kCharacterButtonHeight = 1.5f;
constexpr float kBarsTop = 2.3f;    // below the status line
constexpr float kBarStep = 1.15f;   // from one bar's top to the next's; a bar is a unit high
constexpr float kXpBarTop = 3.45f;  // below the first bar's top
constexpr float kXpBarHeight = 0.3f;
constexpr float kLevelRowTop = 3.9f;  // below the first bar's top; the row is a unit high

// Sizes follow the output height: a unit and the text scale.
struct Units {
  float unit;        // one twenty-fourth of the height, pixels
  float text_scale;  // a whole number, at least 1

  float of(float units) const { return units * unit; }
};

Units units_of(float height) {
  const float unit = height / kUnitsHigh;
  return {unit, std::max(1.0f, std::floor(unit / kUnitsPerScale))};
}

bool inside(kestu_rect r, float x, float y) { return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h; }

// ---- Layout of the HUD and the menu ----

kestu_rect menu_button(Units units) {
  return {units.of(kColumnLeft), units.of(kMenuButtonTop) + kStatusBar, units.of(kMenuButtonWidth),
          units.of(kMenuButtonHeight)};
}
float menu_top(Units units) {
  return units.of(kMenuButtonTop) + kStatusBar + units.of(kMenuButtonHeight) + units.of(kMenuGap);
}
kestu_rect menu_character(Units units) {
  return {units.of(kColumnLeft), menu_top(units), units.of(kColumnWidth), units.of(kMenuItemHeight)};
}
kestu_rect menu_logout(Units units) {
  return {units.of(kColumnLeft), menu_top(units) + units.of(kMenuItemStep), units.of(kColumnWidth),
          units.of(kMenuItemHeight)};
}
kestu_rect character_button(Units units) {
  return {units.of(kColumnLeft), units.of(kCharacterButtonTop) + kStatusBar, units.of(kColumnWidth),
          units.of(kCharacterButtonHeight)};
}
// Clicks left of this fall on the display's column.
float column_right(Units units) { return units.of(kColumnLeft + kColumnWidth); }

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
constexpr float kGlyph = 8.0f;  // a glyph's height at text scale 1, pixels

// The panel, in units.
constexpr float kPanelTop = 2.0f;
constexpr float kPanelHeight = 20.5f;
constexpr float kPanelWidth = 30.0f;  // where the window has room and the texts need no more
constexpr float kPanelMargin = 0.5f;  // from the window's right edge, inside the panel's sides and between its columns
constexpr float kPanelLeftLimit = kColumnLeft + kColumnWidth + kPanelMargin;  // the display's column and a gap
constexpr float kTitleGap = 1.0f;   // between the two column titles when the first pushes the second right
constexpr float kHeaderTop = 0.6f;  // below the panel's top
constexpr float kTitlesTop = 1.7f;  // below the panel's top
constexpr float kRowsTop = 4.6f;    // the first row's top, from the window's top
constexpr float kRowHeight = 1.6f;
constexpr float kRowButtonInset = 0.15f;  // above and below a row's buttons
constexpr float kButtonGap = 0.3f;        // between a row's text and its buttons, and between buttons
constexpr float kPlusWidth = 2.0f;        // at least
constexpr float kRowButtonWidth = 2.4f;   // at least
constexpr float kMaximaRow = 8.3f;        // the first column's rows below the attributes
constexpr float kCritRow = 9.0f;
constexpr float kFooterUp = 1.2f;  // the footer's top above the panel's bottom

struct Panel {
  Units units;
  float text_scale;  // the display's, or smaller where the columns would not fit
  float left, top, width, height;
  float column_x[2];
  float column_w[2];
  float title_x;  // the second title, after the first when that is wider than its column
  float plus_w, button_w;
  int rows;  // item rows that fit above the footer
  float row_top(float row) const { return units.of(kRowsTop) + units.of(row * kRowHeight); }
  float row_text_y(float row) const { return row_top(row) + (units.of(kRowHeight) - kGlyph * text_scale) / 2.0f; }
  float footer_y() const { return top + height - units.of(kFooterUp); }
  float right() const { return left + width; }
  // A button of the row, offset buttons from the column's right end.
  kestu_rect row_button(int column, float row, float button_width, float right_gap) const {
    const float right_end = column_x[column] + column_w[column] - right_gap;
    return {right_end - button_width, row_top(row) + units.of(kRowButtonInset), button_width,
            units.of(kRowHeight) - units.of(2.0f * kRowButtonInset)};
  }
  kestu_rect plus(int row) const { return row_button(0, static_cast<float>(row), plus_w, units.of(kButtonGap)); }
  kestu_rect drop(int row) const { return row_button(1, static_cast<float>(row), button_w, 0.0f); }
  kestu_rect left_button(int row) const {
    return row_button(1, static_cast<float>(row), button_w, button_w + units.of(kButtonGap));
  }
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
  p.units = units_of(height);
  const Units units = p.units;
  const float margin = units.of(kPanelMargin);
  const float room = std::max(0.0f, width - margin - units.of(kPanelLeftLimit));
  p.top = units.of(kPanelTop);
  p.height = units.of(kPanelHeight);
  const bool points = s->attribute_points > 0;
  float need[2] = {0.0f, 0.0f};
  float total = 0.0f;
  for (int scale = static_cast<int>(units.text_scale); scale >= 1; --scale) {
    const float text_scale = static_cast<float>(scale);
    p.text_scale = text_scale;
    const float gap = units.of(kButtonGap);
    p.plus_w = std::max(units.of(kPlusWidth), kestu_text_width("+", text_scale) + 2.0f * kButtonPad);
    p.button_w = std::max(units.of(kRowButtonWidth), kestu_text_width("DROP", text_scale) + 2.0f * kButtonPad);
    need[0] = std::max(kestu_text_width(texts.maxima, text_scale), kestu_text_width(texts.crit, text_scale));
    for (const char* row : texts.attribute)
      need[0] = std::max(need[0], kestu_text_width(row, text_scale) + (points ? gap + p.plus_w + gap : 0.0f));
    need[1] = 0.0f;
    for (int row = 0; row < texts.items; ++row)
      need[1] = std::max(need[1], kestu_text_width(texts.item[row], text_scale) +
                                      (item_row(s, row).filled ? gap + 2.0f * p.button_w + gap : 0.0f));
    const float titles = kestu_text_width(texts.title[0], text_scale) + units.of(kTitleGap) +
                         kestu_text_width(texts.title[1], text_scale);
    // The columns with the margin between them, and the panel's two side margins.
    total = std::max({need[0] + margin + need[1], titles, kestu_text_width(texts.header, text_scale),
                      kestu_text_width(kFooterText, text_scale)}) +
            units.of(2.0f * kPanelMargin);
    if (total <= room) break;
  }
  p.width = std::min(room, std::max(total, std::min(units.of(kPanelWidth), room)));
  p.left = width - p.width - margin;
  // What the columns do not need is shared between them; when they need more
  // than there is, each gets its share and its texts are shortened.
  const float content = p.width - units.of(3.0f * kPanelMargin);
  const float needed = need[0] + need[1];
  if (needed <= content) {
    p.column_w[0] = need[0] + (content - needed) / 2.0f;
    p.column_w[1] = need[1] + (content - needed) / 2.0f;
  } else {
    p.column_w[0] = needed > 0.0f ? content * need[0] / needed : content / 2.0f;
    p.column_w[1] = content - p.column_w[0];
  }
  p.column_x[0] = p.left + margin;
  p.column_x[1] = p.column_x[0] + p.column_w[0] + margin;
  const float after_first = p.column_x[0] + kestu_text_width(texts.title[0], p.text_scale) + units.of(kTitleGap);
  const float panel_end = p.right() - margin;
  p.title_x = p.column_x[1];
  if (after_first > p.title_x && after_first + kestu_text_width(texts.title[1], p.text_scale) <= panel_end)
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
  const Units units = units_of(height);
  const float x = units.of(kColumnLeft);
  const float w = units.of(kColumnWidth);
  const float bar_h = units.unit;
  const float bars_top = units.of(kBarsTop) + kStatusBar;
  hudBar(renderer, x, bars_top, w, bar_h, units.text_scale, s->hp, s->hp_max, kHp, "HP");
  hudBar(renderer, x, bars_top + units.of(kBarStep), w, bar_h, units.text_scale, s->st, s->st_max, kSt, "ST");
  hudBar(renderer, x, bars_top + units.of(2.0f * kBarStep), w, bar_h, units.text_scale, s->ma, s->ma_max, kMa, "MA");

  // Experience is 64-bit: differences are taken without wrapping below zero.
  const float gained =
      s->experience > s->level_start_experience ? static_cast<float>(s->experience - s->level_start_experience) : 0.0f;
  const float span = s->next_level_experience > s->level_start_experience
                         ? static_cast<float>(s->next_level_experience - s->level_start_experience)
                         : 1.0f;
  const float xp_y = bars_top + units.of(kXpBarTop);
  kestu_rect_fill(renderer, {x, xp_y, w, units.of(kXpBarHeight)}, {0.0f, 0.0f, 0.0f, 0.55f});
  kestu_rect_fill(renderer, {x, xp_y, w * (gained / span), units.of(kXpBarHeight)}, kXp);

  const float level_y = bars_top + units.of(kLevelRowTop);
  kestu_rect_fill(renderer, {x, level_y, w, units.unit}, {0.0f, 0.0f, 0.0f, 0.45f});
  char text[96];
  std::snprintf(text, sizeof text, "Level %u %s%s", static_cast<unsigned>(s->level), gameui_vocation_title(s->vocation),
                s->fighting ? "  FIGHT" : "");
  gameui_text_left(renderer, {x, level_y, w, units.unit}, units.text_scale, kWhite, text);

  if (s->attribute_points > 0) {
    std::snprintf(text, sizeof text, "CHARACTER  +%u", static_cast<unsigned>(s->attribute_points));
    button(renderer, character_button(units), units.text_scale, text, true);
  } else {
    button(renderer, character_button(units), units.text_scale, "CHARACTER (I)", false);
  }
}

void gameui_menu(kestu_renderer* renderer, float width, float height, const gameui_state* state) {
  (void)width;
  const Units units = units_of(height);
  button(renderer, menu_button(units), units.text_scale, "MENU", state->menu != 0);
  if (!state->menu) return;
  // Before a room the one thing to do is to stop waiting, in the first button's place.
  const kestu_rect last = state->waiting ? menu_character(units) : menu_logout(units);
  const float top = menu_top(units) - units.of(kMenuGap);
  panel_box(renderer,
            {units.of(kMenuBoxLeft), top, units.of(kMenuBoxWidth), last.y + last.h + units.of(kMenuGap) - top},
            kMenuFill);
  if (state->waiting) {
    button(renderer, last, units.text_scale, "CANCEL", false);
    return;
  }
  button(renderer, menu_character(units), units.text_scale, "CHARACTER (I)", false);
  button(renderer, last, units.text_scale, "LOGOUT", false);
}

// ---- Character panel ----

void gameui_panel(kestu_renderer* renderer, float width, float height, const kestu_game_status* s) {
  PanelTexts texts;
  panel_texts(s, &texts);
  const Panel p = panel_of(width, height, s, texts);
  const Units units = p.units;
  const float text_scale = p.text_scale;
  const float gap = units.of(kButtonGap);
  const float end = p.right() - units.of(kPanelMargin);
  panel_box(renderer, {p.left, p.top, p.width, p.height}, kPanelFill);

  const float titles_y = p.top + units.of(kTitlesTop);
  panel_text(renderer, p.column_x[0], p.top + units.of(kHeaderTop), end, text_scale, kHeader, texts.header);
  panel_text(renderer, p.column_x[0], titles_y, p.title_x - units.of(kTitleGap), text_scale, kMuted, texts.title[0]);
  panel_text(renderer, p.title_x, titles_y, end, text_scale, kMuted, texts.title[1]);

  const bool points = s->attribute_points > 0;
  const float column_end[2] = {p.column_x[0] + p.column_w[0], p.column_x[1] + p.column_w[1]};
  for (int a = 0; a < kAttributes; ++a) {
    const float text_end = points ? p.plus(a).x - gap : column_end[0];
    panel_text(renderer, p.column_x[0], p.row_text_y(static_cast<float>(a)), text_end, text_scale, kText,
               texts.attribute[a]);
    if (points) button(renderer, p.plus(a), text_scale, "+", true);
  }
  panel_text(renderer, p.column_x[0], p.row_text_y(kMaximaRow), column_end[0], text_scale, kMuted, texts.maxima);
  panel_text(renderer, p.column_x[0], p.row_text_y(kCritRow), column_end[0], text_scale, kMuted, texts.crit);

  for (int row = 0; row < p.rows; ++row) {
    const ItemRow r = item_row(s, row);
    const float text_end = r.filled ? p.left_button(row).x - gap : column_end[1];
    panel_text(renderer, p.column_x[1], p.row_text_y(static_cast<float>(row)), text_end, text_scale,
               r.filled ? kText : kEmpty, texts.item[row]);
    if (!r.filled) continue;
    button(renderer, p.drop(row), text_scale, "DROP", false);
    if (r.worn) {
      button(renderer, p.left_button(row), text_scale, "OFF", false);
    } else if (kestu_item_wearable(s->vocation, r.item)) {
      button(renderer, p.left_button(row), text_scale, "WEAR", true);
    }
  }
  panel_text(renderer, p.column_x[0], p.footer_y(), end, text_scale, kFooter, kFooterText);
}

// ---- Clicks ----

gameui_action gameui_hit(gameui_state* state, float x, float y, float width, float height, const kestu_game_status* s) {
  const Units units = units_of(height);
  if (inside(menu_button(units), x, y)) {
    state->menu = !state->menu;
    return {true, 0, 0};
  }
  if (state->menu) {
    if (x >= units.of(kColumnLeft) && x <= column_right(units)) {
      if (state->waiting) {
        if (inside(menu_character(units), x, y)) state->logout = 1;  // CANCEL
      } else {
        if (inside(menu_character(units), x, y)) state->panel = 1;
        if (inside(menu_logout(units), x, y)) state->logout = 1;
      }
    }
    state->menu = 0;
    return {true, 0, 0};
  }
  if (!s) return {false, 0, 0};
  const kestu_rect character = character_button(units);
  if (x <= column_right(units) && y >= character.y && y <= character.y + character.h) {
    state->panel = !state->panel;
    return {true, 0, 0};
  }
  if (!state->panel) return {false, 0, 0};

  PanelTexts texts;
  panel_texts(s, &texts);
  const Panel p = panel_of(width, height, s, texts);
  if (x < p.left || x > p.right() || y < units.of(kPanelTop) || y > units.of(kPanelTop + kPanelHeight)) {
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
    if (inside(p.left_button(row), x, y)) return {true, r.worn ? GAMEUI_TAKE_OFF : GAMEUI_WEAR, r.index};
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
  } else if (state->panel && !state->waiting) {
    state->panel = 0;
  } else {
    state->menu = 1;
  }
}
