// Drawing a room description as the player and the editor see it: zones,
// statics, dynamic bodies, mechanisms with their paths, and doors labelled
// with the rooms they lead to, in world coordinates under the caller's
// camera. The editor draws with its editing flag set, which adds the dynamic
// bodies, the ropes as the room builds them and the mechanism bodies at their
// rest places; the client and play mode clear it and draw the running room's
// bodies on top. The blend mode
// stays the caller's. Counts beyond a table's capacity are read as the
// capacity.
#pragma once

#include "draw/camera.h"
#include "draw/sdl/renderer.h"

struct kestu_roomdesc;

// Draws every zone, every static, the dynamics and the ropes (editing only),
// every mechanism and every door, in that order. The door whose index equals
// highlighted_door takes the mark colour; -1 or an index past the doors marks
// none.
void kestu_draw_desc(kestu_renderer* renderer, const kestu_camera* camera, const kestu_roomdesc* desc, bool editing,
                     int highlighted_door);
// A cross of two 12-pixel lines on the description's spawn point.
void kestu_draw_spawn(kestu_renderer* renderer, const kestu_camera* camera, const kestu_roomdesc* desc);
