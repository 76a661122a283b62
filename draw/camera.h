// The camera of the world drawing: world metres, y up, to screen pixels, y
// down. Sizes that the drawing gives in pixels are screen pixels whatever the
// scale; sizes in metres are scaled.
#pragma once

#include "physics/math_functions.h"

struct kestu_camera {
  float scale_x;   // pixels per metre horizontally
  float scale_y;   // pixels per metre vertically
  float origin_x;  // screen x of the world origin
  float origin_y;  // screen y of the world origin
};

// The screen point of the world point (x, y).
inline kpVec2 kestu_camera_point(const kestu_camera* camera, float x, float y) {
  return {camera->origin_x + x * camera->scale_x, camera->origin_y - y * camera->scale_y};
}
