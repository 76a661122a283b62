/*
 * Draws the interface parts that the game screens and the login screen share: clamped fractions,
 * buttons, text fitted to a rectangle, labelled HUD bars, the small bars over entities and the
 * vocation row. Each text helper follows the same path: kestu_text_fit_scale picks the largest
 * scale up to the requested one that fits the inner width, then kestu_text_shorten cuts what still
 * overflows into a 96-byte buffer. The vocation row's rectangles come from one function, so
 * drawing and hit testing always agree on where each button lies.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "client/ui/gameui.h"
#include "client/ui/text.h"

namespace {

constexpr kestu_color kWhite = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr kestu_color kText = {0.92f, 0.92f, 0.95f, 1.0f};
constexpr const char* kVocationTitles[] = {"No vocation", "Berserker", "Magician", "Fighter", "Ranger"};
constexpr float kLabelPad = 3.0f;   // pixels between a button's border and its text
constexpr float kTextInset = 4.0f;  // pixels from a bar's ends to its text

// Edges count as inside, so a point exactly on a border hits that rectangle.
bool inside(kestu_rect r, float x, float y) { return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h; }

}  // namespace

float gameui_fraction(float value, float maximum) {
  // Written as !(maximum > 0) so a NaN maximum also gives 0; otherwise 30 of 40 gives 0.75, and 50
  // of 40 is held to 1.
  if (!(maximum > 0.0f)) return 0.0f;
  return std::clamp(value / maximum, 0.0f, 1.0f);
}

// ---- Shared parts ----

void button(kestu_renderer* renderer, kestu_rect rect, float scale, const char* text, bool highlighted) {
  const kestu_color fill =
      highlighted ? kestu_color{0.2f, 0.34f, 0.26f, 0.95f} : kestu_color{0.13f, 0.15f, 0.19f, 0.95f};
  const kestu_color line = highlighted ? kestu_color{0.45f, 0.95f, 0.55f, 1.0f} : kestu_color{0.38f, 0.42f, 0.5f, 1.0f};
  kestu_rect_fill(renderer, rect, fill);
  kestu_rect_outline(renderer, rect, line);
  gameui_label(renderer, rect, scale, kText, text);
}

float gameui_label_scale(kestu_rect rect, float scale, const char* text) {
  // Must compute exactly as gameui_label does, so callers can pick one scale for several labels
  // and have each label drawn at it.
  return kestu_text_fit_scale(text, rect.w - 2.0f * kLabelPad, scale);
}

void gameui_label(kestu_renderer* renderer, kestu_rect rect, float scale, kestu_color color, const char* text) {
  const float inner = rect.w - 2.0f * kLabelPad;
  const float t = kestu_text_fit_scale(text, inner, scale);
  char shown[96];
  // The glyph is 8 pixels tall per unit of scale, so for a rectangle 40 high at t = 2 the text is
  // 16 tall and starts 12 below the top.
  kestu_text_centred(renderer, rect.x + rect.w / 2.0f, rect.y + (rect.h - 8.0f * t) / 2.0f, t, color,
                     kestu_text_shorten(text, inner, t, shown, sizeof shown));
}

void hudBar(kestu_renderer* renderer, float x, float y, float width, float height, float scale, int value, int maximum,
            kestu_color color, const char* label) {
  kestu_rect_fill(renderer, {x, y, width, height}, {0.0f, 0.0f, 0.0f, 0.55f});
  // A maximum of 0 or less gives an empty fill; the 1-pixel border of dark backing stays visible
  // around the fill.
  const float f = maximum == 0 ? 0.0f : gameui_fraction(static_cast<float>(value), static_cast<float>(maximum));
  kestu_rect_fill(renderer, {x + 1.0f, y + 1.0f, (width - 2.0f) * f, height - 2.0f}, {color.r, color.g, color.b, 0.9f});
  char text[64];
  // Written as, for example, "HP 30/40"; snprintf cuts anything beyond 63 characters.
  std::snprintf(text, sizeof text, "%s %d/%d", label, value, maximum);
  gameui_text_left(renderer, {x, y, width, height}, scale, kWhite, text);
}

void gameui_text_left(kestu_renderer* renderer, kestu_rect rect, float scale, kestu_color color, const char* text) {
  const float inner = rect.w - 2.0f * kTextInset;
  const float t = kestu_text_fit_scale(text, inner, scale);
  char shown[96];
  kestu_text(renderer, rect.x + kTextInset, rect.y + (rect.h - 8.0f * t) / 2.0f, t, color,
             kestu_text_shorten(text, inner, t, shown, sizeof shown));
}

void gameui_bar(kestu_renderer* renderer, float centre_x, float top_y, float width, float value, float maximum) {
  // Also returns for a NaN maximum, since the comparison is false.
  if (!(maximum >= 1.0f)) return;
  // The backing reaches 1 pixel past the 4-pixel fill on each side, which is where its width + 2
  // and height 6 come from.
  kestu_rect_fill(renderer, {centre_x - width / 2.0f - 1.0f, top_y - 1.0f, width + 2.0f, 6.0f},
                  {0.0f, 0.0f, 0.0f, 0.6f});
  const float f = gameui_fraction(value, maximum);
  // Green above half, yellow above a quarter, red otherwise: f = 0.6 is green, 0.3 is yellow, and
  // exactly 0.25 is already red.
  const kestu_color color = f > 0.5f    ? kestu_color{0.35f, 0.85f, 0.3f, 1.0f}
                            : f > 0.25f ? kestu_color{0.95f, 0.85f, 0.3f, 1.0f}
                                        : kestu_color{0.95f, 0.25f, 0.3f, 1.0f};
  kestu_rect_fill(renderer, {centre_x - width / 2.0f, top_y, width * f, 4.0f}, color);
}

const char* gameui_vocation_title(int index) {
  // Index 0 is "No vocation"; the row's buttons only show entries 1 to 4.
  if (index < 0 || index > 4) return "?";
  return kVocationTitles[index];
}

// ---- Heads-up display and menu ----

// ---- Vocations ----

namespace {

kestu_rect vocation_button(float width, float top_y, float unit, int i) {
  // The same panel width as the login layout's, so the row lines up under the login panel; three
  // gaps of 0.4 unit come off it, and a 22-unit panel gives buttons 5.2 units wide at a pitch of
  // 5.6 units.
  const float panel = std::min(0.9f * width, 22.0f * unit);
  const float x0 = (width - panel) / 2.0f;
  const float w = (panel - 1.2f * unit) / 4.0f;
  return {x0 + static_cast<float>(i) * (w + 0.4f * unit), top_y, w, 1.8f * unit};
}

}  // namespace

void gameui_vocations(kestu_renderer* renderer, float width, float top_y, float unit, float scale, int selected) {
  // One scale for the row, the one the longest title fits at.
  float t = scale;
  // Taking the smallest fit scale draws all four titles at one size, instead of each shrinking on
  // its own.
  for (int i = 0; i < 4; ++i)
    t = std::min(t, gameui_label_scale(vocation_button(width, top_y, unit, i), scale, kVocationTitles[i + 1]));
  for (int i = 0; i < 4; ++i)
    button(renderer, vocation_button(width, top_y, unit, i), t, kVocationTitles[i + 1], selected == i + 1);
}

int gameui_vocation_hit(float width, float top_y, float unit, float x, float y) {
  // Buttons have gaps between them, so at most one can hold the point; a point in a gap returns 0.
  for (int i = 0; i < 4; ++i)
    if (inside(vocation_button(width, top_y, unit, i), x, y)) return i + 1;
  return 0;
}
