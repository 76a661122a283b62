#include "game/aim/aim_keys.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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
  if (!(input->buttons & KESTU_BUTTON_ATTACK)) {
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
