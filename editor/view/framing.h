// The editor's camera and the two framing commands: the mapping between
// window pixels and world metres (world y up), and the camera centre and zoom
// that fit the current room, or the selection, into the canvas.
#pragma once

#include <vector>

#include "draw/camera.h"
#include "editor/editor.h"
#include "editor/model/element.h"
#include "game/description/roomdesc.h"

// The canvas and its camera.
struct EdView {
  float camX = 0.0f, camY = 8.0f;  // camera centre, metres
  float zoom = 16.0f;              // pixels per metre
  bool showGrid = true;
  float gridStep = 0.5f;  // grid spacing and snap step, metres
  bool snap = true;
  float canvasX = 0.0f, canvasY = 0.0f, canvasW = 1.0f, canvasH = 1.0f;  // window pixels, set each frame
};

// ---- Camera ----
// zoom pixels per metre, the point (camX, camY) at the canvas centre.
kestu_camera edCamera(const EdView& view);
// The world point under a window pixel, with that camera.
void edScreenToWorld(const kestu_camera& cam, float px, float py, float& wx, float& wy);
// Left and top edges inside, right and bottom outside.
bool edInCanvas(const EdView& view, float px, float py);

// ---- Framing ----
// Frames the room: its statics clipped to its bounds, or the bounds without statics.
void edFrameRoom(EdView& view, const kestu_roomdesc& room);
// Frames the selected elements of the room (at most 120 px/m), or the room when nothing is selected.
void edFrameSelection(EdView& view, const kestu_roomdesc& room, const std::vector<Ref>& selection);
// The same for the world's current room when it loaded; without one the camera stays as it is.
void edFrameRoom(EdView& view, const EdWorld& world);
void edFrameSelection(EdView& view, const EdWorld& world, const std::vector<Ref>& selection);
