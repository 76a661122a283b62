/*
 * Draws fading bursts for the room's recent impacts. kestu_draw_impacts turns each kept hit or
 * strike into an age from its tick and the present tick, and kestu_draw_impact maps that age to
 * alpha, ring radius and flash.
 */
#include "draw/impact.h"

#include <cmath>
#include <numbers>

#include "draw/screen_ring.h"
#include "draw/shapes.h"
#include "game/kestu_game.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr int kRingSegments = 20;
constexpr int kFlashSides = 12;
constexpr float kFlashAge = 0.25f;

}  // namespace

void kestu_draw_impact(kestu_renderer* renderer, const kestu_camera* camera, float x, float y, float age, bool hit) {
  // The negated range test also rejects a NaN age.
  if (!(age >= 0.0f && age < 1.0f)) return;
  renderer->set_blend(kestu_blend::blend);
  const kestu_color color =
      hit ? kestu_color{1.0f, 0.22f, 0.18f, 1.0f - age} : kestu_color{1.0f, 0.95f, 0.75f, 1.0f - age};
  const kpVec2 c = kestu_camera_point(camera, x, y);
  // The ring grows fast at first and slows as it fades.
  const float spread = 1.0f - (1.0f - age) * (1.0f - age);
  // At age 0.5 spread is 0.75, so a hit's radius is 0.75 × 0.75 + 0.12 = 0.6825 m, scaled by the
  // horizontal pixels per metre.
  const float radius = ((hit ? 0.75f : 0.5f) * spread + 0.12f) * camera->scale_x;

  renderer->set_color(color);
  kestu_draw_screen_ring(renderer, c.x, c.y, radius, kRingSegments);
  for (int k = 0; k < 8; ++k) {
    // Spokes sit halfway between eighth turns (22.5°, 67.5°, …); the sine is negated because
    // screen y runs down.
    const float angle = (static_cast<float>(k) + 0.5f) * kPi / 4.0f;
    const float dx = std::cos(angle);
    const float dy = -std::sin(angle);
    renderer->line(c.x + 0.45f * radius * dx, c.y + 0.45f * radius * dy, c.x + 0.85f * radius * dx,
                   c.y + 0.85f * radius * dy);
  }

  if (age < kFlashAge) {
    const float flash = 0.12f * camera->scale_x;
    kpVec2 points[kFlashSides];
    for (int i = 0; i < kFlashSides; ++i) {
      const float angle = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(kFlashSides);
      points[i] = {c.x + flash * std::cos(angle), c.y - flash * std::sin(angle)};
    }
    // The flash alpha falls four times as fast as the ring's and reaches zero at age 0.25.
    kestu_draw_fan(renderer, points, kFlashSides, {color.r, color.g, color.b, 1.0f - 4.0f * age});
  }
}

void kestu_draw_impacts(kestu_renderer* renderer, const kestu_camera* camera, const kestu_room* room,
                        double present_tick) {
  kestu_impact impacts[KESTU_ROOM_IMPACTS];
  const int count = kestu_room_impacts(room, impacts, KESTU_ROOM_IMPACTS);
  for (int i = 0; i < count; ++i) {
    const kestu_impact& impact = impacts[i];
    if (impact.kind != KESTU_IMPACT_HIT && impact.kind != KESTU_IMPACT_STRIKE) continue;
    // An impact at tick 100 seen at present tick 110.5 has age 10.5 / 24 = 0.4375; one 24 or more
    // ticks old, or from a later tick, falls outside [0, 1) and draws nothing.
    const double age = (present_tick - static_cast<double>(impact.tick)) / static_cast<double>(KESTU_IMPACT_TICKS);
    kestu_draw_impact(renderer, camera, impact.position.x, impact.position.y, static_cast<float>(age),
                      impact.victim != 0);
  }
}
