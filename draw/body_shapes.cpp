/*
 * Draws the shapes the room reports near the view. Body shapes are placed at the given pose, with
 * each shape's coordinates in the body frame. Static shapes use their own position and rotation
 * and get colours from their one-way and climbable flags. Each kind of shape goes to its own
 * helper, which turns world points into screen points through the camera.
 */
#include "draw/body_shapes.h"

#include <algorithm>
#include <cmath>

#include "draw/palette.h"
#include "draw/shapes.h"
#include "game/room/room.h"

namespace {

constexpr int kMaxPolygonPoints = 8;  // the room's view holds at most 8 vertices
constexpr int kStaticLine = 3;        // pixels, as a description's segments

// The body-frame point (u, v) in the world.
kpVec2 world_of(float x, float y, float cosine, float sine, float u, float v) {
  // Rotates (u, v) by the pose and then adds the position. For example, pose (1, 2) with cosine 0
  // and sine 1 takes (1, 0) to (1, 3).
  return {x + u * cosine - v * sine, y + u * sine + v * cosine};
}

void polygon(kestu_renderer* renderer, const kestu_camera* camera, const kestu_nearby_shape* shape, float x, float y,
             float cosine, float sine, kestu_color fill, kestu_color outline) {
  // The count is clamped to the 8-point buffer. Shapes with fewer than 3 points enclose no area
  // and are skipped.
  const int count = std::clamp(static_cast<int>(shape->count), 0, kMaxPolygonPoints);
  if (count < 3) return;
  kpVec2 points[kMaxPolygonPoints + 1];
  for (int i = 0; i < count; ++i) {
    const kpVec2 w = world_of(x, y, cosine, sine, shape->xs[i], shape->ys[i]);
    points[i] = kestu_camera_point(camera, w.x, w.y);
  }
  // A fill with zero alpha skips the fan, so only the outline is drawn.
  if (fill.a > 0.0f) kestu_draw_fan(renderer, points, count, fill);
  kestu_draw_outline(renderer, points, count, outline);
}

void capsule(kestu_renderer* renderer, const kestu_camera* camera, const kestu_nearby_shape* shape, float x, float y,
             float cosine, float sine, kestu_color fill, kestu_color outline) {
  const kpVec2 a = world_of(x, y, cosine, sine, shape->xs[0], shape->ys[0]);
  const kpVec2 b = world_of(x, y, cosine, sine, shape->xs[1], shape->ys[1]);
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  const float r = shape->radius;
  // The box joins the two end centres, with half length length/2, half width r, and its axis along
  // the unit vector a to b. When both ends coincide, the box is skipped, which avoids dividing by
  // zero.
  if (length > 0.0f)
    kestu_draw_box(renderer, camera, (a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f, length / 2.0f, r, dx / length, dy / length,
                   fill, outline);
  // The end circles round off both ends of the box.
  kestu_draw_circle(renderer, camera, a.x, a.y, r, cosine, sine, fill, outline);
  kestu_draw_circle(renderer, camera, b.x, b.y, r, cosine, sine, fill, outline);
}

void segment(kestu_renderer* renderer, const kestu_camera* camera, const kestu_nearby_shape* shape, float x, float y,
             float cosine, float sine, kestu_color color, int thickness) {
  const kpVec2 a = world_of(x, y, cosine, sine, shape->xs[0], shape->ys[0]);
  const kpVec2 b = world_of(x, y, cosine, sine, shape->xs[1], shape->ys[1]);
  const kpVec2 p = kestu_camera_point(camera, a.x, a.y);
  const kpVec2 q = kestu_camera_point(camera, b.x, b.y);
  renderer->set_color(color);
  // Thickness is made by drawing the same line again, moved one pixel down the screen each time. A
  // thickness of 3 gives three lines, at offsets 0, 1 and 2.
  for (int i = 0; i < thickness; ++i)
    renderer->line(p.x, p.y + static_cast<float>(i), q.x, q.y + static_cast<float>(i));
}

}  // namespace

void kestu_draw_body_shape(kestu_renderer* renderer, const kestu_camera* camera, const kestu_nearby_shape* shape,
                           float x, float y, float cosine, float sine, kestu_color fill, kestu_color outline) {
  switch (shape->shape) {
    case KESTU_VIEW_POLYGON:
      polygon(renderer, camera, shape, x, y, cosine, sine, fill, outline);
      break;
    case KESTU_VIEW_CIRCLE: {
      const kpVec2 c = world_of(x, y, cosine, sine, shape->xs[0], shape->ys[0]);
      kestu_draw_circle(renderer, camera, c.x, c.y, shape->radius, cosine, sine, fill, outline);
      break;
    }
    case KESTU_VIEW_CAPSULE:
      capsule(renderer, camera, shape, x, y, cosine, sine, fill, outline);
      break;
    case KESTU_VIEW_SEGMENT:
      // A body's segment has no area, so it is drawn in the outline colour only, one pixel thick.
      segment(renderer, camera, shape, x, y, cosine, sine, outline, 1);
      break;
    default:
      break;
  }
}

void kestu_draw_static_shape(kestu_renderer* renderer, const kestu_camera* camera, const kestu_nearby_shape* shape) {
  const bool one_way = shape->one_way != 0;
  // A shape that is both one-way and climbable takes the one-way colours.
  const kestu_color fill = one_way ? kOneWayFill : shape->climbable ? kClimbFill : kPlainFill;
  const kestu_color line = one_way ? kOneWayLine : shape->climbable ? kClimbLine : kPlainLine;
  const float x = shape->position.x, y = shape->position.y;
  const float c = shape->rotation.c, s = shape->rotation.s;
  // Static segments are drawn kStaticLine pixels thick, not the one pixel used for a body's
  // segments.
  if (shape->shape == KESTU_VIEW_SEGMENT) {
    segment(renderer, camera, shape, x, y, c, s, line, kStaticLine);
    return;
  }
  kestu_draw_body_shape(renderer, camera, shape, x, y, c, s, fill, line);
}
