#include "draw/sdl/sdl_renderer.h"

#include <algorithm>
#include <cmath>

#include "draw/sdl/font.h"

namespace {

// SDL2's software renderer turns float coordinates into int without a range
// check when a clip rectangle is set: a point far outside the target (a room
// bound at 1e9 m under a close zoom) or a non-finite one makes it write outside
// its pixels. Lines and rectangles are cut to this square first, which is far
// larger than any target even under a render scale.
constexpr float kReach = 4194304.0f;  // 2^22 pixels

bool inside(float x, float y) { return x >= -kReach && x <= kReach && y >= -kReach && y <= kReach; }

// Cuts the segment to the square (Liang-Barsky); false when nothing of it is
// left or a coordinate is not finite.
bool clip_segment(float* x1, float* y1, float* x2, float* y2) {
  if (inside(*x1, *y1) && inside(*x2, *y2)) return true;
  if (!std::isfinite(*x1) || !std::isfinite(*y1) || !std::isfinite(*x2) || !std::isfinite(*y2)) return false;
  const double ax = *x1;
  const double ay = *y1;
  const double dx = static_cast<double>(*x2) - ax;
  const double dy = static_cast<double>(*y2) - ay;
  const double reach = kReach;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {ax + reach, reach - ax, ay + reach, reach - ay};
  double t0 = 0.0;
  double t1 = 1.0;
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0.0) {
      if (t > t1) return false;
      if (t > t0) t0 = t;
    } else {
      if (t < t0) return false;
      if (t < t1) t1 = t;
    }
  }
  *x1 = static_cast<float>(ax + t0 * dx);
  *y1 = static_cast<float>(ay + t0 * dy);
  *x2 = static_cast<float>(ax + t1 * dx);
  *y2 = static_cast<float>(ay + t1 * dy);
  return true;
}

// Cuts the rectangle to the square; false when a coordinate is not finite.
bool clip_rect(SDL_FRect* r) {
  const float x2 = r->x + r->w;
  const float y2 = r->y + r->h;
  if (!std::isfinite(r->x) || !std::isfinite(r->y) || !std::isfinite(x2) || !std::isfinite(y2)) return false;
  if (inside(r->x, r->y) && inside(x2, y2)) return true;
  const float left = std::clamp(r->x, -kReach, kReach);
  const float top = std::clamp(r->y, -kReach, kReach);
  *r = {left, top, std::clamp(x2, -kReach, kReach) - left, std::clamp(y2, -kReach, kReach) - top};
  return true;
}

}  // namespace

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
  if (clip_segment(&x1, &y1, &x2, &y2)) SDL_RenderDrawLineF(renderer_, x1, y1, x2, y2);
}

void kestu_sdl_renderer::lines(const kpVec2* points, int count) {
  if (count < 2) return;
  static_assert(sizeof(SDL_FPoint) == sizeof(kpVec2) && offsetof(SDL_FPoint, y) == offsetof(kpVec2, y));
  bool all_inside = true;
  for (int i = 0; i < count && all_inside; ++i) all_inside = inside(points[i].x, points[i].y);
  if (all_inside) {
    SDL_RenderDrawLinesF(renderer_, reinterpret_cast<const SDL_FPoint*>(points), count);
    return;
  }
  for (int i = 1; i < count; ++i) line(points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
}

void kestu_sdl_renderer::fill_rect(kestu_rect rect) {
  SDL_FRect r = {rect.x, rect.y, rect.w, rect.h};
  if (clip_rect(&r)) SDL_RenderFillRectF(renderer_, &r);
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
  for (const kestu_rect& g : glyph_rects_) {
    SDL_FRect r = {g.x, g.y, g.w, g.h};
    if (clip_rect(&r)) rects_.push_back(r);
  }
  if (rects_.empty()) return;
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
