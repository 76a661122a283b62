/*
 * Draws one running-room entity at a pose the caller passes in. kestu_draw_entity picks by kind
 * first: rope segments, darts and players have their own drawings and fall back to fixed sizes
 * when the view reports none. Every other kind falls through to a second switch on the reported
 * shape. The extents a and b are half sizes in metres, and capsules and rope segments are built
 * from the box, circle, fan and outline helpers.
 */
#include "draw/entity.h"

#include <cmath>

#include "draw/palette.h"
#include "draw/shapes.h"
#include "game/kestu_game.h"

namespace {

constexpr kestu_color kRopeLine = {0.8f, 0.62f, 0.38f, 1.0f};
// Sizes for views that report none: a rope segment's, a player's capsule and
// an unknown body's half extents, in metres.
constexpr float kRopeHalfWidth = 0.08f;
constexpr float kRopeHalfLength = 0.25f;
constexpr float kPlayerRadius = 0.35f;
constexpr float kPlayerHalfHeight = 0.55f;
constexpr float kUnknownHalf = 0.3f;
// Below this speed a dart has no direction of its own and points right.
constexpr float kDartMinSpeed = 0.01f;

// The shaft runs from 0.5 m behind the position to 0.1 m ahead along the unit direction of travel;
// a velocity of (3, 4) has speed 5 and gives d = (0.6, 0.8).
void draw_dart(kestu_renderer* renderer, const kestu_camera* camera, float x, float y, kpVec2 velocity) {
  const float speed = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y);
  const kpVec2 d = speed > kDartMinSpeed ? kpVec2{velocity.x / speed, velocity.y / speed} : kpVec2{1.0f, 0.0f};
  const kpVec2 tail = kestu_camera_point(camera, x - 0.5f * d.x, y - 0.5f * d.y);
  const kpVec2 tip = kestu_camera_point(camera, x + 0.1f * d.x, y + 0.1f * d.y);
  renderer->set_color(kDartLine);
  renderer->line(tail.x, tail.y, tip.x, tip.y);
  // across is d turned a quarter turn; the head's back corners sit 0.08 m behind the position and
  // 0.07 m to either side of the shaft.
  const kpVec2 across = {-d.y, d.x};
  const kpVec2 head[3] = {
      tip,
      kestu_camera_point(camera, x - 0.08f * d.x + 0.07f * across.x, y - 0.08f * d.y + 0.07f * across.y),
      kestu_camera_point(camera, x - 0.08f * d.x - 0.07f * across.x, y - 0.08f * d.y - 0.07f * across.y),
  };
  kestu_draw_fan(renderer, head, 3, kDartLine);
}

// A capsule body: a box of half length b along the local x axis between two
// circles of radius a, all turned by the body's rotation.
void draw_capsule_body(kestu_renderer* renderer, const kestu_camera* camera, float x, float y, float a, float b,
                       float cosine, float sine, kestu_color fill, kestu_color outline) {
  // The box takes b as its half length and a as its half height, so its ends pass through the
  // circles' centres at ±b along the turned x axis and its height matches their diameter.
  kestu_draw_box(renderer, camera, x, y, b, a, cosine, sine, fill, outline);
  kestu_draw_circle(renderer, camera, x - b * cosine, y - b * sine, a, cosine, sine, fill, outline);
  kestu_draw_circle(renderer, camera, x + b * cosine, y + b * sine, a, cosine, sine, fill, outline);
}

}  // namespace

void kestu_draw_entity(kestu_renderer* renderer, const kestu_camera* camera, const kestu_entity_info* info, float x,
                       float y, float cosine, float sine, kestu_color fill, kestu_color outline) {
  const float a = info->extent_x;
  const float b = info->extent_y;
  switch (info->kind) {
    case KESTU_ENTITY_ROPE_SEGMENT:
      // An extent of zero or less takes the default, so a segment reporting (0, 0) is drawn 0.16 m
      // wide and 0.5 m long.
      kestu_draw_rope_segment(renderer, camera, x, y, a > 0.0f ? a : kRopeHalfWidth, b > 0.0f ? b : kRopeHalfLength,
                              cosine, sine);
      return;
    case KESTU_ENTITY_DART:
      draw_dart(renderer, camera, x, y, info->velocity);
      return;
    case KESTU_ENTITY_PLAYER: {
      // A player's extents are used only when its shape is a capsule; any other shape gets the
      // 0.35 m radius and 0.55 m half height.
      const bool capsule = info->shape == KESTU_VIEW_CAPSULE;
      kestu_draw_capsule(renderer, camera, x, y, capsule ? a : kPlayerRadius, capsule ? b : kPlayerHalfHeight,
                         info->facing, info->grounded != 0, fill, outline);
      return;
    }
    default:
      break;
  }
  // Only kinds other than the three above reach this switch; a polygon is drawn as a box of half
  // extents a and b.
  switch (info->shape) {
    case KESTU_VIEW_CIRCLE:
      kestu_draw_circle(renderer, camera, x, y, a, cosine, sine, fill, outline);
      break;
    case KESTU_VIEW_POLYGON:
      kestu_draw_box(renderer, camera, x, y, a, b, cosine, sine, fill, outline);
      break;
    case KESTU_VIEW_CAPSULE:
      draw_capsule_body(renderer, camera, x, y, a, b, cosine, sine, fill, outline);
      break;
    default:
      kestu_draw_box(renderer, camera, x, y, kUnknownHalf, kUnknownHalf, cosine, sine, fill, outline);
      break;
  }
}

void kestu_draw_rope_segment(kestu_renderer* renderer, const kestu_camera* camera, float x, float y, float half_width,
                             float half_length, float cosine, float sine) {
  // l runs along the local y axis and w along the local x axis; with cosine 1 and sine 0 the
  // rectangle stands upright, half_length above and below the centre.
  const kpVec2 l = {-sine * half_length, cosine * half_length};
  const kpVec2 w = {cosine * half_width, sine * half_width};
  kpVec2 points[5] = {kestu_camera_point(camera, x + l.x + w.x, y + l.y + w.y),
                      kestu_camera_point(camera, x + l.x - w.x, y + l.y - w.y),
                      kestu_camera_point(camera, x - l.x - w.x, y - l.y - w.y),
                      kestu_camera_point(camera, x - l.x + w.x, y - l.y + w.y)};
  // The corners go round in order, so the fan fills the rectangle and the outline is drawn over
  // it.
  kestu_draw_fan(renderer, points, 4, kRopeFill);
  kestu_draw_outline(renderer, points, 4, kRopeLine);
}
