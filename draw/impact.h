// Impacts: recent hits and strikes drawn as bursts that fade over 24 ticks.
#pragma once

#include "draw/camera.h"
#include "draw/sdl/renderer.h"

struct kestu_room;

// Ticks over which an impact fades out.
inline constexpr int KESTU_IMPACT_TICKS = 24;

// One burst at (x, y) of the age 0 (new) to 1 (gone): a ring, eight spokes
// and, while the age is below 0.25, a filled flash; red for a hit on a
// player. An age outside [0, 1) draws nothing and changes nothing; otherwise
// the renderer is left in blended drawing.
void kestu_draw_impact(kestu_renderer* renderer, const kestu_camera* camera, float x, float y, float age, bool hit);
// The room's kept impacts, oldest first, at their age at the present tick
// (fractional between ticks): dart hits and strikes as bursts, red when they
// reached a player; shots and pick-ups draw nothing.
void kestu_draw_impacts(kestu_renderer* renderer, const kestu_camera* camera, const kestu_room* room,
                        double present_tick);
