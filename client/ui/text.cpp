#include "client/ui/text.h"

#include <cstring>

#include "draw/sdl/font.h"

float kestu_text_width(const char* text, float scale) {
  return static_cast<float>(std::strlen(text)) * static_cast<float>(KESTU_FONT_SIZE) * scale;
}

void kestu_text(kestu_renderer* renderer, float x, float y, float scale, kestu_color color, const char* text) {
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
