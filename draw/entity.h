// Entities of a running room, drawn at the pose the caller chooses (the
// client interpolates and predicts, play mode draws the room's own poses):
// the shape comes from the entity's kind and first shape, the pose and the
// colours from the caller. The blend mode stays the caller's.
#pragma once

#include "draw/camera.h"
#include "draw/sdl/renderer.h"

struct kestu_entity_info;

// The entity at (x, y) turned by (cosine, sine): a rope segment and a dart in
// their own colours, a player as a standing capsule with its facing and
// grounded mark, any other body as its box, circle or capsule (a 0.6 m square
// when its shape is unknown) in the given colours.
void kestu_draw_entity(kestu_renderer* renderer, const kestu_camera* camera, const kestu_entity_info* info, float x,
                       float y, float cosine, float sine, kestu_color fill, kestu_color outline);
// A rope segment: a rectangle centred on (x, y) whose length runs along the
// segment's local y axis (-sine, cosine) and whose width along its local x
// axis, filled in kRopeFill and outlined.
void kestu_draw_rope_segment(kestu_renderer* renderer, const kestu_camera* camera, float x, float y, float half_width,
                             float half_length, float cosine, float sine);
