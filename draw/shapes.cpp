/*
 * Turns shapes given in metres into screen points through kestu_camera_point, then draws them as
 * filled fans or quads and closed outlines. Boxes, circles and capsules build a point array with
 * one spare slot, because kestu_draw_outline writes the first point behind the last. The fill is
 * drawn before the outline so the outline lies on top. The draw colour set last is left in effect
 * for the caller.
 */
#include "draw/shapes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "draw/palette.h"
#include "game/zone/oneway.h"

namespace {

constexpr float kDegree = std::numbers::pi_v<float> / 180.0f;
constexpr int kCirclePoints = 24;  // every 15 degrees
// Thirteen points at 15 degree steps cover 0 to 180 inclusive, so the two half circles give 26
// points, within the fan's 64.
constexpr int kCapsuleArc = 13;    // points per half circle, 0 to 180 degrees
constexpr kestu_color kEye = {0.1f, 0.1f, 0.15f, 1.0f};
// A chevron per metre of the marked side; the cap keeps a description with a
// huge box from stalling a frame (a 2 km side still gets one per metre).
constexpr int kMaxChevrons = 1024;

// Rotates the local offset (u, v) by the angle whose cosine and sine are given.
kpVec2 rotate(float u, float v, float cosine, float sine) { return {u * cosine - v * sine, u * sine + v * cosine}; }

}  // namespace

void kestu_draw_fan(kestu_renderer* renderer, const kpVec2* points, int count, kestu_color color) {
  count = std::min(count, KESTU_FAN_MAX_POINTS);
  if (count < 3) return;
  kestu_vertex vertices[KESTU_FAN_MAX_POINTS];
  int indices[3 * (KESTU_FAN_MAX_POINTS - 2)];
  for (int i = 0; i < count; ++i) vertices[i] = {points[i], color};
  int n = 0;
  // count - 2 triangles all share vertex 0; the 24 circle points give 22 triangles and 66 indices.
  for (int i = 1; i <= count - 2; ++i) {
    indices[n++] = 0;
    indices[n++] = i;
    indices[n++] = i + 1;
  }
  renderer->geometry(vertices, count, indices, n);
}

void kestu_draw_outline(kestu_renderer* renderer, kpVec2* points, int count, kestu_color color) {
  if (count < 1) return;
  renderer->set_color(color);
  // This overwrites points[count], so the caller's array is changed by the call.
  points[count] = points[0];
  renderer->lines(points, count + 1);
}

void kestu_box_points(const kestu_camera* camera, float x, float y, float half_width, float half_height, float cosine,
                      float sine, kpVec2 out[4]) {
  const float corners[4][2] = {{-half_width, -half_height},
                               {half_width, -half_height},
                               {half_width, half_height},
                               {-half_width, half_height}};
  for (int i = 0; i < 4; ++i) {
    const kpVec2 d = rotate(corners[i][0], corners[i][1], cosine, sine);
    out[i] = kestu_camera_point(camera, x + d.x, y + d.y);
  }
}

void kestu_draw_box(kestu_renderer* renderer, const kestu_camera* camera, float x, float y, float half_width,
                    float half_height, float cosine, float sine, kestu_color fill, kestu_color outline) {
  kpVec2 points[5];
  kestu_box_points(camera, x, y, half_width, half_height, cosine, sine, points);
  // A zero-alpha fill skips the geometry call, which with blending off would otherwise paint
  // black.
  if (fill.a > 0.0f) {
    const kestu_vertex vertices[4] = {{points[0], fill}, {points[1], fill}, {points[2], fill}, {points[3], fill}};
    // Two triangles, 0-1-2 and 0-2-3, split the quad along the diagonal from corner 0.
    const int indices[6] = {0, 1, 2, 0, 2, 3};
    renderer->geometry(vertices, 4, indices, 6);
  }
  kestu_draw_outline(renderer, points, 4, outline);
}

void kestu_draw_circle(kestu_renderer* renderer, const kestu_camera* camera, float x, float y, float radius,
                       float cosine, float sine, kestu_color fill, kestu_color outline) {
  kpVec2 points[kCirclePoints + 1];
  for (int i = 0; i < kCirclePoints; ++i) {
    const float angle = static_cast<float>(i) * 15.0f * kDegree;
    points[i] = kestu_camera_point(camera, x + std::cos(angle) * radius, y + std::sin(angle) * radius);
  }
  if (fill.a > 0.0f) kestu_draw_fan(renderer, points, kCirclePoints, fill);
  kestu_draw_outline(renderer, points, kCirclePoints, outline);
  // The radius line takes the outline colour that kestu_draw_outline has just set.
  if (cosine != 1.0f || sine != 0.0f) {
    const kpVec2 centre = kestu_camera_point(camera, x, y);
    const kpVec2 rim = kestu_camera_point(camera, x + cosine * radius, y + sine * radius);
    renderer->line(centre.x, centre.y, rim.x, rim.y);
  }
}

void kestu_draw_capsule(kestu_renderer* renderer, const kestu_camera* camera, float x, float y, float radius,
                        float half_height, int facing, bool grounded, kestu_color fill, kestu_color outline) {
  kpVec2 points[2 * kCapsuleArc + 1];
  // The upper half circle is centred half_height above y and runs 0 to 180 degrees, the lower one
  // is centred half_height below and runs 180 to 360, so the points go round the capsule in one
  // direction and the fan stays convex.
  for (int i = 0; i < kCapsuleArc; ++i) {
    const float upper = static_cast<float>(i) * 15.0f * kDegree;
    const float lower = static_cast<float>(180 + i * 15) * kDegree;
    points[i] = kestu_camera_point(camera, x + std::cos(upper) * radius, y + half_height + std::sin(upper) * radius);
    points[kCapsuleArc + i] =
        kestu_camera_point(camera, x + std::cos(lower) * radius, y - half_height + std::sin(lower) * radius);
  }
  kestu_draw_fan(renderer, points, 2 * kCapsuleArc, fill);
  kestu_draw_outline(renderer, points, 2 * kCapsuleArc, outline);

  // Eye half-size is 22% of the radius scaled by scale_x, at least 1.5; radius 0.4 at scale_x 50
  // gives 4.4.
  const float r = std::max(1.5f, radius * camera->scale_x * 0.22f);
  // The eye sits half a radius toward facing and a quarter radius above the upper circle's centre.
  const kpVec2 eye =
      kestu_camera_point(camera, x + static_cast<float>(facing) * radius * 0.5f, y + half_height + radius * 0.25f);
  renderer->set_color(kEye);
  renderer->fill_rect({eye.x - r, eye.y - r, 2.0f * r, 2.0f * r});

  if (!grounded) {
    const kpVec2 below = kestu_camera_point(camera, x, y - half_height - radius - 0.2f);
    // A half-alpha mark 0.2 below the capsule's bottom, 10 pixels wide; how it shows depends on
    // the caller's blend mode.
    renderer->set_color({outline.r, outline.g, outline.b, 0.5f});
    renderer->line(below.x - 5.0f, below.y, below.x + 5.0f, below.y);
  }
}

void kestu_draw_oneway(kestu_renderer* renderer, const kestu_camera* camera, float x, float y, float half_width,
                       float half_height, float cosine, float sine, int direction) {
  const kpVec2 d = kestu_oneway_vector(direction);
  if (d.x == 0.0f && d.y == 0.0f) return;
  // When d.x is 0 the chevrons are spaced along the half width, otherwise along the half height.
  const float s = d.x == 0.0f ? half_width : half_height;
  // trunc(s), at least 1; comparing before converting keeps NaN and huge
  // sizes out of the integer conversion.
  const int n = s >= 1.0f ? static_cast<int>(std::min(s, static_cast<float>(kMaxChevrons))) : 1;
  // Chevron size a is 0.25, smaller only on sides whose half length is under 0.25.
  const float a = std::min(s, 0.25f);
  // p is d turned a quarter turn, the direction the chevrons are spaced along.
  const kpVec2 p = {-d.y, d.x};
  auto screen = [&](float u, float v) {
    const kpVec2 w = rotate(u, v, cosine, sine);
    return kestu_camera_point(camera, x + w.x, y + w.y);
  };
  renderer->set_color(kOneWayLine);
  for (int i = 0; i < n; ++i) {
    // Centres of n equal cells across -s to s; s = 2 gives n = 2 and w = -1 and 1.
    const float w = (static_cast<float>(i) + 0.5f) / static_cast<float>(n) * 2.0f * s - s;
    const kpVec2 at = {w * p.x, w * p.y};
    // The tip sits half a ahead of the centre along d and the tails half a behind and a to each
    // side, so each chevron points along d.
    const kpVec2 tip = screen(at.x + 0.5f * a * d.x, at.y + 0.5f * a * d.y);
    const kpVec2 tail1 = screen(at.x + a * p.x - 0.5f * a * d.x, at.y + a * p.y - 0.5f * a * d.y);
    const kpVec2 tail2 = screen(at.x - a * p.x - 0.5f * a * d.x, at.y - a * p.y - 0.5f * a * d.y);
    renderer->line(tail1.x, tail1.y, tip.x, tip.y);
    renderer->line(tail2.x, tail2.y, tip.x, tip.y);
  }
}
