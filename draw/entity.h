// Entities of a running room, drawn at the pose the caller chooses (the
// client interpolates and predicts, play mode draws the room's own poses).
#pragma once

#include "draw/camera.h"
#include "draw/sdl/renderer.h"

// A rope segment: a rectangle centred on (x, y) whose length runs along the
// segment's local y axis (-sine, cosine) and whose width along its local x
// axis, filled in kRopeFill and outlined.
void kestu_draw_rope_segment(kestu_renderer* renderer, const kestu_camera* camera, float x, float y, float half_width,
                             float half_length, float cosine, float sine);
