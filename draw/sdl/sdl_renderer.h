// The SDL2 backend of the renderer, over an SDL_Renderer that the caller
// creates and owns, and the read-back of a render target. The world drawing
// and the programs' overlays draw through it; Dear ImGui's SDL_Renderer
// backend draws on the same SDL_Renderer directly.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "draw/sdl/renderer.h"

class kestu_sdl_renderer final : public kestu_renderer {
 public:
  // The SDL renderer is not owned and must outlive this object.
  explicit kestu_sdl_renderer(SDL_Renderer* renderer);

  SDL_Renderer* sdl() const { return renderer_; }

  void set_color(kestu_color color) override;
  void set_blend(kestu_blend blend) override;
  void set_scale(float scale_x, float scale_y) override;
  void clear() override;
  void line(float x1, float y1, float x2, float y2) override;
  void lines(const kpVec2* points, int count) override;
  void fill_rect(kestu_rect rect) override;
  void geometry(const kestu_vertex* vertices, int vertex_count, const int* indices, int index_count) override;
  void debug_text(float x, float y, const char* text) override;

 private:
  SDL_Renderer* renderer_;  // not owned
  // Scratch kept between calls so a frame's drawing does not allocate.
  std::vector<SDL_Vertex> vertices_;
  std::vector<kestu_rect> glyph_rects_;
  std::vector<SDL_FRect> rects_;
};

// ---- Read-back -------------------------------------------------------------------

// A copy of a render target: rows top to bottom, 0xAARRGGBB per pixel.
struct kestu_pixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;

  // The pixel at (x, y), which must lie inside.
  kestu_rgba at(int x, int y) const;
};

// Reads the whole current render target (before it is presented). False on
// failure, with the pixels left empty.
bool kestu_sdl_read_pixels(SDL_Renderer* renderer, kestu_pixels* pixels);
