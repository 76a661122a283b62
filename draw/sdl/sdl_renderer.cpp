#include "draw/sdl/sdl_renderer.h"

#include "draw/sdl/font.h"

kestu_sdl_renderer::kestu_sdl_renderer(SDL_Renderer* renderer) : renderer_(renderer) {}

void kestu_sdl_renderer::set_color(kestu_color color) {
  const kestu_rgba c = kestu_color_bytes(color);
  SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
}

void kestu_sdl_renderer::set_blend(kestu_blend blend) {
  SDL_SetRenderDrawBlendMode(renderer_, blend == kestu_blend::blend ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
}

void kestu_sdl_renderer::set_scale(float scale_x, float scale_y) { SDL_RenderSetScale(renderer_, scale_x, scale_y); }

void kestu_sdl_renderer::clear() { SDL_RenderClear(renderer_); }

void kestu_sdl_renderer::line(float x1, float y1, float x2, float y2) {
  SDL_RenderDrawLineF(renderer_, x1, y1, x2, y2);
}

void kestu_sdl_renderer::lines(const kpVec2* points, int count) {
  if (count < 2) return;
  static_assert(sizeof(SDL_FPoint) == sizeof(kpVec2) && offsetof(SDL_FPoint, y) == offsetof(kpVec2, y));
  SDL_RenderDrawLinesF(renderer_, reinterpret_cast<const SDL_FPoint*>(points), count);
}

void kestu_sdl_renderer::fill_rect(kestu_rect rect) {
  const SDL_FRect r = {rect.x, rect.y, rect.w, rect.h};
  SDL_RenderFillRectF(renderer_, &r);
}

void kestu_sdl_renderer::geometry(const kestu_vertex* vertices, int vertex_count, const int* indices, int index_count) {
  if (vertex_count <= 0) return;
  vertices_.clear();
  for (int i = 0; i < vertex_count; ++i) {
    const kestu_rgba c = kestu_color_bytes(vertices[i].color);
    vertices_.push_back({{vertices[i].position.x, vertices[i].position.y}, {c.r, c.g, c.b, c.a}, {0.0f, 0.0f}});
  }
  SDL_RenderGeometry(renderer_, nullptr, vertices_.data(), vertex_count, indices, index_count);
}

// SDL2 has no debug text: the glyphs' lit runs become rectangles in the draw
// colour, so text follows the draw colour, blend mode and render scale.
void kestu_sdl_renderer::debug_text(float x, float y, const char* text) {
  glyph_rects_.clear();
  kestu_font_rects(text, x, y, &glyph_rects_);
  if (glyph_rects_.empty()) return;
  rects_.clear();
  for (const kestu_rect& r : glyph_rects_) rects_.push_back({r.x, r.y, r.w, r.h});
  SDL_RenderFillRectsF(renderer_, rects_.data(), static_cast<int>(rects_.size()));
}

kestu_rgba kestu_pixels::at(int x, int y) const {
  const uint32_t p = argb[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  return {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p),
          static_cast<uint8_t>(p >> 24)};
}

bool kestu_sdl_read_pixels(SDL_Renderer* renderer, kestu_pixels* pixels) {
  *pixels = {};
  int width = 0;
  int height = 0;
  if (SDL_GetRendererOutputSize(renderer, &width, &height) != 0 || width <= 0 || height <= 0) {
    return false;
  }
  std::vector<uint32_t> argb(static_cast<size_t>(width) * static_cast<size_t>(height));
  if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, argb.data(), width * 4) != 0) {
    return false;
  }
  pixels->width = width;
  pixels->height = height;
  pixels->argb = std::move(argb);
  return true;
}
