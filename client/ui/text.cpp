/*
 * Draws debug-font text by dividing the position by the scale and then setting that scale on the
 * renderer, so the glyphs land at output pixels; the scale is put back to 1 afterwards. The
 * fitting helpers first pick a whole scale with kestu_text_fit_scale, then shorten the text at
 * that scale with kestu_text_shorten into a stack buffer, and draw the result.
 */
#include "client/ui/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "draw/sdl/font.h"

namespace {

// snprintf into a buffer of this size keeps at most 511 characters, so a longer text is measured
// and shown from that cut.
constexpr size_t kShortenBytes = 512;  // longer texts are cut to this before they are fitted

}  // namespace

float kestu_text_width(const char* text, float scale) {
  return static_cast<float>(std::strlen(text)) * static_cast<float>(KESTU_FONT_SIZE) * scale;
}

void kestu_text(kestu_renderer* renderer, float x, float y, float scale, kestu_color color, const char* text) {
  // Nothing is drawn for a null or empty text, or for a scale that is zero, negative or NaN, since
  // the position is divided by it below.
  if (!text || !*text || !(scale > 0.0f)) return;
  renderer->set_color(color);
  renderer->set_scale(scale, scale);
  renderer->debug_text(x / scale, y / scale, text);
  renderer->set_scale(1.0f, 1.0f);
}

void kestu_text_centred(kestu_renderer* renderer, float centre_x, float y, float scale, kestu_color color,
                        const char* text) {
  kestu_text(renderer, centre_x - kestu_text_width(text, scale) / 2.0f, y, scale, color, text);
}

void kestu_text_right(kestu_renderer* renderer, float right_x, float y, float scale, kestu_color color,
                      const char* text) {
  kestu_text(renderer, right_x - kestu_text_width(text, scale), y, scale, color, text);
}

float kestu_text_fit_scale(const char* text, float width, float scale) {
  // Starts from the whole part of scale (at least 1) and steps down by 1. For example, 5
  // characters at width 100 and scale 3 measure 120 px, which is too wide; at scale 2 they measure
  // 80 px and fit, so the result is 2.
  float t = std::max(1.0f, std::floor(scale));
  while (t > 1.0f && kestu_text_width(text, t) > width) t -= 1.0f;
  return t;
}

const char* kestu_text_shorten(const char* text, float width, float scale, char* out, size_t size) {
  std::snprintf(out, size, "%s", text);
  if (kestu_text_width(out, scale) <= width) return out;
  const float glyph = static_cast<float>(KESTU_FONT_SIZE) * scale;
  const float fit = std::floor(width / glyph);
  // Three glyphs are kept for the dots. For example, width 100 at scale 1 fits 12 glyphs, so 9
  // characters plus "..." take 96 px.
  const size_t room = fit > 3.0f ? static_cast<size_t>(fit) - 3 : 0;
  const size_t length = std::min({room, std::strlen(out), size > 4 ? size - 4 : 0});
  if (fit < 3.0f) {
    out[0] = '\0';  // not even the dots fit
    return out;
  }
  std::memcpy(out + length, "...", 4);
  return out;
}

float kestu_text_fit(kestu_renderer* renderer, float x, float y, float width, float scale, kestu_color color,
                     const char* text) {
  const float t = kestu_text_fit_scale(text, width, scale);
  char shown[kShortenBytes];
  kestu_text(renderer, x, y, t, color, kestu_text_shorten(text, width, t, shown, sizeof shown));
  return t;
}

float kestu_text_fit_centred(kestu_renderer* renderer, float centre_x, float y, float width, float scale,
                             kestu_color color, const char* text) {
  const float t = kestu_text_fit_scale(text, width, scale);
  char shown[kShortenBytes];
  kestu_text_centred(renderer, centre_x, y, t, color, kestu_text_shorten(text, width, t, shown, sizeof shown));
  return t;
}

void kestu_rect_outline(kestu_renderer* renderer, kestu_rect r, kestu_color color) {
  const kpVec2 corners[5] = {{r.x, r.y}, {r.x + r.w, r.y}, {r.x + r.w, r.y + r.h}, {r.x, r.y + r.h}, {r.x, r.y}};
  renderer->set_color(color);
  renderer->lines(corners, 5);
}

void kestu_rect_fill(kestu_renderer* renderer, kestu_rect rect, kestu_color color) {
  renderer->set_blend(kestu_blend::blend);
  renderer->set_color(color);
  renderer->fill_rect(rect);
}
