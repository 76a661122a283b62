// A running room's shapes as the room reports them near a place
// (kestu_room_nearby): every shape of a body drawn as itself, so a body made
// of several shapes (the tumbler's container) shows each of them, and the
// static shapes of a room that has no description to draw them from. The
// blend mode stays the caller's.
#pragma once

#include "draw/camera.h"
#include "draw/sdl/renderer.h"

struct kestu_nearby_shape;

// One shape of a body drawn at the body's pose (x, y) turned by (cosine,
// sine), which the caller chooses (interpolated or predicted): a polygon as
// its outline, a circle with its radius line, a capsule as a box between two
// circles, a segment as a line.
void kestu_draw_body_shape(kestu_renderer* renderer, const kestu_camera* camera, const kestu_nearby_shape* shape,
                           float x, float y, float cosine, float sine, kestu_color fill, kestu_color outline);
// A static shape at its own pose in the colours a description's statics have:
// one-way, climbable or plain; segments 3 pixels thick.
void kestu_draw_static_shape(kestu_renderer* renderer, const kestu_camera* camera, const kestu_nearby_shape* shape);
