// The recording backend, for tests: it draws nothing and keeps every call
// with the state it ran under, so a test can compare exact vertices, indices,
// byte colours, blend modes, scales and texts without pixels.
#pragma once

#include <string>
#include <vector>

#include "draw/sdl/renderer.h"

enum class kestu_render_op : uint8_t {
  set_color,
  set_blend,
  set_scale,
  clear,
  line,
  lines,
  fill_rect,
  geometry,
  debug_text,
};

// One call. The state fields hold what was in effect after the call, so a
// drawing call shows the colour, blend and scale it drew with.
struct kestu_render_call {
  kestu_render_op op;
  kestu_rgba color;   // draw colour in bytes
  kestu_blend blend;  // blend mode
  kpVec2 scale;       // render scale
  // line: its two ends; lines: every point; fill_rect: (x, y) then (w, h);
  // geometry: every vertex position; debug_text: the text's position.
  std::vector<kpVec2> points;
  std::vector<kestu_rgba> vertex_colors;  // geometry: one per vertex
  std::vector<int> indices;               // geometry
  std::string text;                       // debug_text
};

class kestu_recording_renderer final : public kestu_renderer {
 public:
  std::vector<kestu_render_call> calls;

  // The calls that change pixels (clear, lines, rectangles, geometry, text),
  // in order, leaving out state changes.
  std::vector<kestu_render_call> draws() const;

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
  // A renderer starts like SDL's: opaque black, no blending, scale 1.
  kestu_rgba color_ = {0, 0, 0, 255};
  kestu_blend blend_ = kestu_blend::none;
  kpVec2 scale_ = {1.0f, 1.0f};

  kestu_render_call& record(kestu_render_op op);
};
