// The canvas: the central area of the window where the current room is drawn
// and edited with the mouse. Mouse events pan, zoom about the pointer, or go to
// the active canvas tool; each frame the canvas draws the grid, the room's
// bounds and description, then the tool overlay (or, in play mode, the
// running room). The canvas keeps no state of its own: it wires the view
// (camera, canvas rectangle), the canvas tool (pointer, press) and play.
#pragma once

#include <SDL.h>

struct EdView;
struct Editor;
class kestu_renderer;

// Handles one mouse motion, button or wheel event; every other event is ignored.
void edCanvasEvent(Editor& ed, const SDL_Event& ev);
// Draws the canvas, clipped to its rectangle.
void edCanvasDraw(Editor& ed, SDL_Renderer* renderer);
// The grid and its axes over the visible part of the canvas.
void edDrawGrid(const EdView& view, kestu_renderer& r);
