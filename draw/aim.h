// The drawing of the aim around a player (the aim keys that set it are
// game/aim/aim_keys.h).
#pragma once

#include "draw/camera.h"
#include "draw/sdl/renderer.h"

// A dashed ring of 2 m around the player at (x, y) and a cross-hair 2 m along
// the stick. Switches the renderer to blended drawing and leaves it so; a
// zero stick draws nothing and changes nothing.
void kestu_draw_aim(kestu_renderer* renderer, const kestu_camera* camera, float x, float y, int stick_x, int stick_y);
