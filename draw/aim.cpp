#include "draw/aim.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "draw/screen_ring.h"
#include "game/foundation/record.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kDegree = kPi / 180.0f;
// A stick shorter than this (squared, in stick units) leaves the aim alone.
constexpr int kStickDeadZoneSquared = 2500;
// Aim that the keys turn: 60 degrees a second, growing to 240 over 0.4 s.
constexpr float kSlowTurn = 60.0f;
constexpr float kTurnGrowth = 180.0f;
constexpr float kFastTurn = 240.0f;
constexpr float kTurnRampSeconds = 0.4f;
// A target this close to straight behind the aim turns it a fixed way.
constexpr float kOppositeMargin = 0.02f;
constexpr float kAimReach = 2.0f;  // metres from the player to the ring and the cross-hair
constexpr kestu_color kRing = {1.0f, 0.93f, 0.55f, 0.22f};
constexpr kestu_color kCross = {1.0f, 0.93f, 0.55f, 1.0f};

// Into (-pi, pi]; std::remainder keeps infinities and NaN from looping.
float wrap_angle(float a) {
  float r = std::remainder(a, 2.0f * kPi);
  if (r <= -kPi) r += 2.0f * kPi;
  if (r > kPi) r -= 2.0f * kPi;
  return r;
}

void turn_towards_keys(kestu_aim_keys* state, const kestu_input* input, float dt) {
  const float target = std::atan2(static_cast<float>(input->stick_y), static_cast<float>(input->stick_x));
  float difference = wrap_angle(target - state->angle);
  if (std::fabs(difference) > kPi - kOppositeMargin) {
    difference = std::cos(state->angle) >= 0.0f ? kPi : -kPi;
  }
  const float t = state->turning;
  const float degrees_per_second = t < kTurnRampSeconds ? kSlowTurn + kTurnGrowth * t / kTurnRampSeconds : kFastTurn;
  const float limit = degrees_per_second * kDegree * dt;
  difference = std::clamp(difference, -limit, limit);
  state->angle = wrap_angle(state->angle + difference);
  state->turning += dt;
}

}  // namespace

void kestu_aim_keys_apply(kestu_aim_keys* state, kestu_input* input, int facing, bool stick_mode, float dt) {
  if (!(input->buttons & KESTU_AIM_BUTTON)) {
    state->active = 0;
    return;
  }
  if (!state->active) {
    state->active = 1;
    state->turning = 0.0f;
    state->angle = facing < 0 ? kPi : 0.0f;
  }
  const int sx = input->stick_x;
  const int sy = input->stick_y;
  if (stick_mode) {
    if (sx * sx + sy * sy >= kStickDeadZoneSquared) {
      state->angle = std::atan2(static_cast<float>(sy), static_cast<float>(sx));
    }
    state->turning = 0.0f;
    return;
  }
  if (sx != 0 || sy != 0) {
    turn_towards_keys(state, input, dt);
  } else {
    state->turning = 0.0f;
  }
  input->stick_x = static_cast<int8_t>(std::lround(127.0f * std::cos(state->angle)));
  input->stick_y = static_cast<int8_t>(std::lround(127.0f * std::sin(state->angle)));
}

void kestu_draw_aim(kestu_renderer* renderer, const kestu_camera* camera, float x, float y, int stick_x, int stick_y) {
  if (stick_x == 0 && stick_y == 0) return;
  renderer->set_blend(kestu_blend::blend);

  renderer->set_color(kRing);
  for (int i = 0; i <= 46; i += 2) {
    const float a0 = 2.0f * kPi * static_cast<float>(i) / 48.0f;
    const float a1 = 2.0f * kPi * static_cast<float>(i + 1) / 48.0f;
    const kpVec2 p0 = kestu_camera_point(camera, x + kAimReach * std::cos(a0), y + kAimReach * std::sin(a0));
    const kpVec2 p1 = kestu_camera_point(camera, x + kAimReach * std::cos(a1), y + kAimReach * std::sin(a1));
    renderer->line(p0.x, p0.y, p1.x, p1.y);
  }

  const float length = std::sqrt(static_cast<float>(stick_x * stick_x + stick_y * stick_y));
  const kpVec2 c = kestu_camera_point(camera, x + kAimReach * static_cast<float>(stick_x) / length,
                                      y + kAimReach * static_cast<float>(stick_y) / length);
  const float r = 0.28f * camera->scale_x;
  const float u = 0.09f * camera->scale_x;
  renderer->set_color(kCross);
  kestu_draw_screen_ring(renderer, c.x, c.y, 0.7f * r, 24);
  renderer->line(c.x - r, c.y, c.x - u, c.y);
  renderer->line(c.x + r, c.y, c.x + u, c.y);
  renderer->line(c.x, c.y - r, c.x, c.y - u);
  renderer->line(c.x, c.y + r, c.x, c.y + u);
}
