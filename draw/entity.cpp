#include "draw/entity.h"

#include "draw/palette.h"
#include "draw/shapes.h"

namespace {

constexpr kestu_color kRopeLine = {0.8f, 0.62f, 0.38f, 1.0f};

}  // namespace

void kestu_draw_rope_segment(kestu_renderer* renderer, const kestu_camera* camera, float x, float y, float half_width,
                             float half_length, float cosine, float sine) {
  const kpVec2 l = {-sine * half_length, cosine * half_length};
  const kpVec2 w = {cosine * half_width, sine * half_width};
  kpVec2 points[5] = {kestu_camera_point(camera, x + l.x + w.x, y + l.y + w.y),
                      kestu_camera_point(camera, x + l.x - w.x, y + l.y - w.y),
                      kestu_camera_point(camera, x - l.x - w.x, y - l.y - w.y),
                      kestu_camera_point(camera, x - l.x + w.x, y - l.y + w.y)};
  kestu_draw_fan(renderer, points, 4, kRopeFill);
  kestu_draw_outline(renderer, points, 4, kRopeLine);
}
