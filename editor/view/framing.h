// The editor's camera and the two framing commands: the mapping between
// window pixels and world metres (world y up), and the camera centre and zoom
// that fit the current room, or the selection, into the canvas.
#pragma once

#include "draw/camera.h"

struct Editor;

// ---- Camera ----
// zoom pixels per metre, the point (camX, camY) at the canvas centre.
kestu_camera edCamera(const Editor& ed);
// The world point under a window pixel, with that camera.
void edScreenToWorld(const kestu_camera& cam, float px, float py, float& wx, float& wy);
// Left and top edges inside, right and bottom outside.
bool edInCanvas(const Editor& ed, float px, float py);

// ---- Framing ----
// Frames the current loaded room; without one the camera stays as it is.
void edFrameRoom(Editor& ed);
// Frames the selection (at most 120 px/m), or the room when nothing is selected.
void edFrameSelection(Editor& ed);
