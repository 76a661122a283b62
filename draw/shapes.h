// Shape drawing: the few shapes every room element and entity is made of,
// filled and outlined boxes, circles and capsules, and the chevrons of a
// one-way side. These calls set the draw colour but never the blend mode,
// which stays the caller's: with blending off, an alpha-0 outline (kNone)
// paints black.
#pragma once

#include "draw/camera.h"
#include "draw/sdl/renderer.h"

// Most points a fan uses; the rest are ignored.
inline constexpr int KESTU_FAN_MAX_POINTS = 64;

// ---- Screen-space polygons ------------------------------------------------------

// Fills a convex polygon of screen points as a fan from the first point, in
// one geometry call. Uses at most 64 points; fewer than 3 draw nothing.
void kestu_draw_fan(kestu_renderer* renderer, const kpVec2* points, int count, kestu_color color);
// Sets the colour and draws the closed polyline: the array must have room for
// count + 1 points, as the first point is copied behind the last.
void kestu_draw_outline(kestu_renderer* renderer, kpVec2* points, int count, kestu_color color);

// ---- World-space shapes -----------------------------------------------------------
// Positions and sizes in metres; (cosine, sine) is the shape's rotation.

// The screen corners of a rotated box in the order of its local corners
// (-w, -h), (w, -h), (w, h), (-w, h).
void kestu_box_points(const kestu_camera* camera, float x, float y, float half_width, float half_height, float cosine,
                      float sine, kpVec2 out[4]);
// A box, filled only when the fill's alpha is above 0, then outlined.
void kestu_draw_box(kestu_renderer* renderer, const kestu_camera* camera, float x, float y, float half_width,
                    float half_height, float cosine, float sine, kestu_color fill, kestu_color outline);
// A circle of 24 points, filled only when the fill's alpha is above 0, then
// outlined; a radius line shows the rotation unless it is exactly (1, 0).
void kestu_draw_circle(kestu_renderer* renderer, const kestu_camera* camera, float x, float y, float radius,
                       float cosine, float sine, kestu_color fill, kestu_color outline);
// A standing player: the capsule (always filled), an eye on its facing side
// (-1 or 1), and a mark below it while it is not grounded.
void kestu_draw_capsule(kestu_renderer* renderer, const kestu_camera* camera, float x, float y, float radius,
                        float half_height, int facing, bool grounded, kestu_color fill, kestu_color outline);
// Chevrons along a box's one-way side pointing the way bodies are held up
// from; direction 0 (or any unknown one) draws nothing.
void kestu_draw_oneway(kestu_renderer* renderer, const kestu_camera* camera, float x, float y, float half_width,
                       float half_height, float cosine, float sine, int direction);
