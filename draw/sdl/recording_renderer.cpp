/*
 * Records each renderer call as a kestu_render_call, stamped by record with the colour, blend and
 * scale held in the object. The state setters update that state before recording, so their own
 * entry and every later draw carry the new value. draws filters the setter entries back out.
 */
#include "draw/sdl/recording_renderer.h"

// Returns the new entry by reference so the caller can fill its points. The reference is valid
// only until the next record, since emplace_back may reallocate calls.
kestu_render_call& kestu_recording_renderer::record(kestu_render_op op) {
  kestu_render_call& call = calls.emplace_back();
  call.op = op;
  call.color = color_;
  call.blend = blend_;
  call.scale = scale_;
  return call;
}

std::vector<kestu_render_call> kestu_recording_renderer::draws() const {
  std::vector<kestu_render_call> out;
  for (const kestu_render_call& call : calls) {
    if (call.op != kestu_render_op::set_color && call.op != kestu_render_op::set_blend &&
        call.op != kestu_render_op::set_scale) {
      out.push_back(call);
    }
  }
  return out;
}

void kestu_recording_renderer::set_color(kestu_color color) {
  // Stored as bytes through kestu_color_bytes, so every recorded colour is already the byte value
  // a backend would send.
  color_ = kestu_color_bytes(color);
  record(kestu_render_op::set_color);
}

void kestu_recording_renderer::set_blend(kestu_blend blend) {
  blend_ = blend;
  record(kestu_render_op::set_blend);
}

void kestu_recording_renderer::set_scale(float scale_x, float scale_y) {
  scale_ = {scale_x, scale_y};
  record(kestu_render_op::set_scale);
}

void kestu_recording_renderer::clear() { record(kestu_render_op::clear); }

void kestu_recording_renderer::line(float x1, float y1, float x2, float y2) {
  record(kestu_render_op::line).points = {{x1, y1}, {x2, y2}};
}

void kestu_recording_renderer::lines(const kpVec2* points, int count) {
  // As the interface specifies, fewer than two points draw nothing, so no entry is recorded at
  // all.
  if (count < 2) return;
  record(kestu_render_op::lines).points.assign(points, points + count);
}

void kestu_recording_renderer::fill_rect(kestu_rect rect) {
  record(kestu_render_op::fill_rect).points = {{rect.x, rect.y}, {rect.w, rect.h}};
}

void kestu_recording_renderer::geometry(const kestu_vertex* vertices, int vertex_count, const int* indices,
                                        int index_count) {
  kestu_render_call& call = record(kestu_render_op::geometry);
  // Positions and byte colours are pushed in step, one per vertex, so vertex_colors[i] belongs to
  // points[i].
  for (int i = 0; i < vertex_count; ++i) {
    call.points.push_back(vertices[i].position);
    call.vertex_colors.push_back(kestu_color_bytes(vertices[i].color));
  }
  call.indices.assign(indices, indices + index_count);
}

void kestu_recording_renderer::debug_text(float x, float y, const char* text) {
  kestu_render_call& call = record(kestu_render_op::debug_text);
  call.points = {{x, y}};
  call.text = text;
}
