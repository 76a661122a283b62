/*
 * Draws the aim around a player: a dashed ring of kAimReach metres and a cross-hair kAimReach
 * metres out along the stick direction. Stick length only sets the direction, since the offset is
 * normalised.
 */
#include "draw/aim.h"

#include <cmath>
#include <numbers>

#include "draw/screen_ring.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kAimReach = 2.0f;  // metres from the player to the ring and the cross-hair
constexpr kestu_color kRing = {1.0f, 0.93f, 0.55f, 0.22f};
constexpr kestu_color kCross = {1.0f, 0.93f, 0.55f, 1.0f};

}  // namespace

void kestu_draw_aim(kestu_renderer* renderer, const kestu_camera* camera, float x, float y, int stick_x, int stick_y) {
  if (stick_x == 0 && stick_y == 0) return;
  renderer->set_blend(kestu_blend::blend);

  renderer->set_color(kRing);
  // The circle is cut into 48 steps, and only the even ones are drawn, each from step i to i+1.
  // That gives 24 dashes with gaps of equal size.
  for (int i = 0; i <= 46; i += 2) {
    const float a0 = 2.0f * kPi * static_cast<float>(i) / 48.0f;
    const float a1 = 2.0f * kPi * static_cast<float>(i + 1) / 48.0f;
    const kpVec2 p0 = kestu_camera_point(camera, x + kAimReach * std::cos(a0), y + kAimReach * std::sin(a0));
    const kpVec2 p1 = kestu_camera_point(camera, x + kAimReach * std::cos(a1), y + kAimReach * std::sin(a1));
    renderer->line(p0.x, p0.y, p1.x, p1.y);
  }

  // The early return above guarantees that length is above zero, so the division that normalises
  // the direction is defined.
  const float length = std::sqrt(static_cast<float>(stick_x * stick_x + stick_y * stick_y));
  const kpVec2 c = kestu_camera_point(camera, x + kAimReach * static_cast<float>(stick_x) / length,
                                      y + kAimReach * static_cast<float>(stick_y) / length);
  // The arm length r and the centre gap u are given in metres and turned into pixels with scale_x.
  // Each arm runs from r in to u, leaving a hole of u pixels around the centre.
  const float r = 0.28f * camera->scale_x;
  const float u = 0.09f * camera->scale_x;
  renderer->set_color(kCross);
  kestu_draw_screen_ring(renderer, c.x, c.y, 0.7f * r, 24);
  renderer->line(c.x - r, c.y, c.x - u, c.y);
  renderer->line(c.x + r, c.y, c.x + u, c.y);
  renderer->line(c.x, c.y - r, c.x, c.y - u);
  renderer->line(c.x, c.y + r, c.x, c.y + u);
}
