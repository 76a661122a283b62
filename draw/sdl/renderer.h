// The renderer every drawing call draws through: the small part of a 2-D
// render interface that the world drawing and the programs' overlays use
// (float-colour lines, line strips, filled rectangles, untextured geometry,
// blend mode, render scale, 8x8 debug text). Two backends implement it: SDL2
// (draw/sdl/sdl_renderer.h) and a recording one for tests
// (draw/sdl/recording_renderer.h).
//
// Colours are float components 0 to 1; every backend turns them into bytes by
// kestu_color_bytes, so a test on the recording backend sees exactly the bytes
// that reach the screen. Drawing is outside the simulation contract: nothing
// here feeds a hash.
#pragma once

#include <cstdint>

#include "physics/math_functions.h"

// ---- Colours and vertices ------------------------------------------------------

// Red, green, blue and alpha, each 0 to 1.
struct kestu_color {
  float r, g, b, a;
};

struct kestu_rgba {
  uint8_t r, g, b, a;
  bool operator==(const kestu_rgba&) const = default;
};

// Each component times 255 in single precision, rounded half away from zero
// and held to 0..255 (NaN gives 0).
kestu_rgba kestu_color_bytes(kestu_color color);

// A geometry vertex: a screen point in pixels and its colour.
struct kestu_vertex {
  kpVec2 position;
  kestu_color color;
};

// A rectangle in pixels: left, top, width, height.
struct kestu_rect {
  float x, y, w, h;
};

enum class kestu_blend : uint8_t {
  none,   // colours replace what is there
  blend,  // source over destination by the source's alpha
};

// ---- The interface --------------------------------------------------------------

// Coordinates are pixels of the render target before the render scale.
// Drawing calls use the draw colour and blend mode in effect; geometry carries
// its own vertex colours. A backend never fails a call loudly: what cannot be
// drawn is skipped.
class kestu_renderer {
 public:
  virtual ~kestu_renderer() = default;

  // ---- State: draw colour, blend mode, scale ----
  virtual void set_color(kestu_color color) = 0;
  virtual void set_blend(kestu_blend blend) = 0;
  // Multiplies every coordinate (and the text's pixels) before drawing.
  virtual void set_scale(float scale_x, float scale_y) = 0;

  // ---- Drawing ----
  // Fills the whole target with the draw colour.
  virtual void clear() = 0;
  virtual void line(float x1, float y1, float x2, float y2) = 0;
  // A polyline through count points; fewer than 2 draw nothing.
  virtual void lines(const kpVec2* points, int count) = 0;
  virtual void fill_rect(kestu_rect rect) = 0;
  // Triangles of three indices each into the vertices, without a texture.
  // Every index must name one of the vertices.
  virtual void geometry(const kestu_vertex* vertices, int vertex_count, const int* indices, int index_count) = 0;
  // Text in the 8x8 font (draw/sdl/font.h) in the draw colour, its first
  // glyph's top-left corner at (x, y), advancing 8 pixels a byte.
  virtual void debug_text(float x, float y, const char* text) = 0;
};
