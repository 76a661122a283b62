// Internal to the world drawing; not part of draw/kestu_draw.h.
// A ring of screen pixels, for marks whose size is given in pixels.
#pragma once

#include "draw/sdl/renderer.h"

// A closed polyline of segments + 1 points on the circle of the radius around
// (x, y), starting at angle 0, in the draw colour. At most 64 segments.
void kestu_draw_screen_ring(kestu_renderer* renderer, float x, float y, float radius, int segments);
