// Fitting the current room into the canvas: the camera centre and zoom that
// show the room's statics (or its bounds when it has none).
#pragma once

struct Editor;

// Frames the current loaded room; without one the camera stays as it is.
void edFrameRoom(Editor& ed);
